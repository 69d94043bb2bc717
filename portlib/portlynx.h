#ifndef PORTLYNX_H
#define PORTLYNX_H
/*
 * portlynx: the MIDI port library that novodesk loads at run time
 * (libportlynx.so, beside the programs). It owns exactly one MIDI input port
 * and one MIDI output port for the process.
 *
 * Only plain C types cross the boundary:
 *   - kind: 1 selects the input port, any other value the output port;
 *   - device numbers, lengths and results are 32-bit integers; port
 *     operations return 1 when the port's last system result is 0 and 0
 *     otherwise, and keep that result for _ENTRYcomGetLastResult and
 *     _ENTRYcomGetErrorText;
 *   - bytes are the caller's; the library copies outgoing bytes before it
 *     returns;
 *   - strings in are NUL-terminated UTF-8; a null pointer counts as "";
 *   - strings out are a caller-provided char buffer and its capacity in
 *     bytes: the library writes at most capacity - 1 bytes of UTF-8 (cut at
 *     a character boundary) and a terminating NUL. A null buffer or a
 *     capacity below 1 receives nothing.
 *
 * The ReceiveCallback runs on the library's own input thread, once for each
 * filled input buffer of at most 1024 bytes; only system-exclusive bytes
 * reach it, and a longer message arrives in several calls, in order. The
 * pointer is valid only during the call. When the system removes the input
 * device's port (the interface unplugged, the JACK client gone), it is
 * called once more with a null pointer and length 0, after the last bytes;
 * from then on, until the port is closed, _ENTRYcomGetLastResult of either
 * port whose device is gone returns 6 ("The MIDI device is no longer
 * connected.") and nothing more is sent on a gone output port.
 *
 * Callers bind the fourteen functions by name with dlsym and the pointer
 * types below.
 */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(PORTLYNX_BUILDING)
#define PORTLYNX_API __attribute__((visibility("default")))
#else
#define PORTLYNX_API
#endif

typedef void (*ReceiveCallback)(const uint8_t* bytes, int32_t length);

/* Longest text any out-string export writes, terminating NUL included. */
#define PORTLYNX_TEXT_CAPACITY 256

/* The current instrument's product name: 1 found, 0 not. */
PORTLYNX_API int32_t _ENTRYctrlGetSysCurInstrument(char* out, int32_t capacity);
/* The modal port selection dialog (needs the caller's QApplication, and the
 * dialog's module libportlynx_dialog.so beside this library; without either
 * nothing is shown and nothing changes); always 1. An empty caption or label
 * keeps the dialog's own text. */
PORTLYNX_API int32_t _ENTRYctrlSelectDevice(const char* caption, const char* inputLabel,
                                            const char* outputLabel);
/* Takes number only when it is below the direction's device count; returns
 * the previous number either way. The port is not reopened. */
PORTLYNX_API int32_t _ENTRYcomSetDeviceID(int32_t kind, int32_t number);
PORTLYNX_API int32_t _ENTRYcomGetDeviceID(int32_t kind);
/* Text of the port's last result; returns the result of the text call
 * (0 when the text was found). */
PORTLYNX_API uint32_t _ENTRYcomGetErrorText(int32_t kind, char* out, int32_t capacity);
PORTLYNX_API uint32_t _ENTRYcomGetLastResult(int32_t kind);
/* number -1 keeps the stored device number. Opening an open port changes
 * nothing and returns 1. */
PORTLYNX_API int32_t _ENTRYinOpen(ReceiveCallback callback, int32_t number);
PORTLYNX_API int32_t _ENTRYinClose(void);
PORTLYNX_API int32_t _ENTRYinStart(void);
PORTLYNX_API int32_t _ENTRYinStop(void);
PORTLYNX_API int32_t _ENTRYoutOpen(int32_t number);
PORTLYNX_API int32_t _ENTRYoutClose(void);
/* 1 to 3 bytes with a first byte below F0 go out as a short message,
 * anything else as one long message. */
PORTLYNX_API int32_t _ENTRYoutWrite(const uint8_t* bytes, int32_t length);
/* Always one long message. 0 when all 16 output slots are still busy. */
PORTLYNX_API int32_t _ENTRYoutDump(const uint8_t* bytes, int32_t length);

typedef int32_t (*PFN_ENTRYctrlGetSysCurInstrument)(char* out, int32_t capacity);
typedef int32_t (*PFN_ENTRYctrlSelectDevice)(const char* caption, const char* inputLabel,
                                             const char* outputLabel);
typedef int32_t (*PFN_ENTRYcomSetDeviceID)(int32_t kind, int32_t number);
typedef int32_t (*PFN_ENTRYcomGetDeviceID)(int32_t kind);
typedef uint32_t (*PFN_ENTRYcomGetErrorText)(int32_t kind, char* out, int32_t capacity);
typedef uint32_t (*PFN_ENTRYcomGetLastResult)(int32_t kind);
typedef int32_t (*PFN_ENTRYinOpen)(ReceiveCallback callback, int32_t number);
typedef int32_t (*PFN_ENTRYinClose)(void);
typedef int32_t (*PFN_ENTRYinStart)(void);
typedef int32_t (*PFN_ENTRYinStop)(void);
typedef int32_t (*PFN_ENTRYoutOpen)(int32_t number);
typedef int32_t (*PFN_ENTRYoutClose)(void);
typedef int32_t (*PFN_ENTRYoutWrite)(const uint8_t* bytes, int32_t length);
typedef int32_t (*PFN_ENTRYoutDump)(const uint8_t* bytes, int32_t length);

#ifdef __cplusplus
}
#endif

#endif /* PORTLYNX_H */
