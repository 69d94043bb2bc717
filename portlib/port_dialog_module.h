#ifndef PORT_DIALOG_MODULE_H
#define PORT_DIALOG_MODULE_H
/*
 * The port selection dialog lives in a module of its own,
 * libportlynx_dialog.so, so that the port library needs no window system:
 * libportlynx.so loads it (by absolute path, from its own folder) only when
 * _ENTRYctrlSelectDevice is called, and a build or installation without it
 * still talks to the MIDI devices.
 *
 * Only plain data cross between the two: the module never calls the MIDI
 * device layer (a second copy of it would be a second set of devices), it
 * shows the lists it is given and returns the choice.
 */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One entry of a drop-down list: a device whose capabilities could be read. */
typedef struct PortDialogDevice {
    int32_t number;          /* the device number */
    const char* productName; /* NUL-terminated UTF-8 */
} PortDialogDevice;

/* One direction: the devices its list offers, in device-number order, and
 * the port's device number, which is the chosen one after OK. */
typedef struct PortDialogPort {
    const PortDialogDevice* devices;
    int32_t count;
    int32_t deviceNumber;
} PortDialogPort;

/* Runs the modal dialog on the caller's QApplication. Empty or null texts
 * keep the dialog's own caption and labels. Returns 1 on OK (both
 * deviceNumbers hold the choice), 0 on Cancel (nothing changed) and -1 when
 * no dialog can be shown (the program has no QApplication). */
typedef int32_t (*PFN_PortDialogRun)(const char* caption, const char* inputLabel, const char* outputLabel,
                                     PortDialogPort* input, PortDialogPort* output);

#define PORT_DIALOG_MODULE_FILE_NAME "libportlynx_dialog.so"
#define PORT_DIALOG_RUN_NAME "PortDialogRun"

#ifdef __cplusplus
}
#endif

#endif /* PORT_DIALOG_MODULE_H */
