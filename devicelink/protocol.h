#pragma once
// The short exchanges with the sequencer that every command uses: the
// connection check with the switch into bulk mode, the song and pattern list
// requests, the clears, and the switch out of bulk mode.
//
// Everything is a system-exclusive message sent with SendToDevice and read
// back from the receive queue. The exchanges are operations of a
// DeviceSession (devicelink/device_session.h); this header holds the
// messages, pauses and texts of the protocol.

#include <cstddef>
#include <cstdint>

namespace devicelink {

// Pauses and time-outs in program milliseconds.
inline constexpr uint64_t kShortRequestPauseMs = 16;  // before short requests
inline constexpr uint64_t kBulkSwitchPauseMs = 100;   // after BulkModeOn / BulkModeOff
inline constexpr uint64_t kFirstPatternPauseMs = 100; // before the first pattern-list request
inline constexpr uint64_t kSecondPatternPauseMs = 200;
inline constexpr uint64_t kDumpRequestPauseMs = 128;  // before a dump request
inline constexpr uint64_t kAnswerTimeoutMs = 3000;    // silence that ends a wait
// An identity or bulk-mode loop restarts its 3-second time-out on every
// unexpected message; a device that keeps sending other messages still ends
// the loop, with its own message, after this much time in all.
inline constexpr uint64_t kHandshakeTotalLimitMs = 30000;
// How long a send waits for one of the port library's 16 output slots to
// come free before it counts the message as not sent.
inline constexpr uint64_t kSlotWaitLimitMs = 5000;

// Messages sent.
inline constexpr uint8_t kIdentityRequest[] = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
inline constexpr uint8_t kBulkModeOn[] = {0xF0, 0x43, 0x10, 0x5F, 0x10, 0x00, 0x00, 0x01, 0xF7};
inline constexpr uint8_t kBulkModeOff[] = {0xF0, 0x43, 0x10, 0x5F, 0x10, 0x00, 0x00, 0x00, 0xF7};
inline constexpr uint8_t kBulkModeQuery[] = {0xF0, 0x43, 0x30, 0x5F, 0x10, 0x00, 0x00, 0xF7};
inline constexpr uint8_t kSendAllPrelude[] = {0xF0, 0x43, 0x10, 0x5F, 0x18, 0x02, 0x00, 0x00, 0xF7};
inline constexpr uint8_t kSongListRequest[] = {0xF0, 0x43, 0x20, 0x5F, 0x15, 0x00, 0x00, 0xF7};
// Byte 6: the pattern-list half, 00 then 01.
inline constexpr uint8_t kPatternListRequest[] = {0xF0, 0x43, 0x20, 0x5F, 0x15, 0x01, 0x00, 0xF7};
inline constexpr uint8_t kDumpAllRequest[] = {0xF0, 0x43, 0x20, 0x5F, 0x14, 0x00, 0x00, 0xF7};
// Byte 5: the song number 0-19.
inline constexpr uint8_t kSongDumpRequest[] = {0xF0, 0x43, 0x20, 0x5F, 0x11, 0x00, 0x00, 0xF7};

// Messages expected. In the identity reply a pattern byte FF matches any
// byte (the four version bytes).
inline constexpr uint8_t kIdentityReplyPattern[] = {0xF0, 0x7E, 0x7F, 0x06, 0x02, 0x43, 0x00, 0x41,
                                                    0x04, 0x34, 0xFF, 0xFF, 0xFF, 0xFF, 0xF7};
inline constexpr uint8_t kSongListReplyHeader[] = {0xF0, 0x43, 0x00, 0x5F, 0x02, 0x40, 0x15, 0x00, 0x00};
inline constexpr uint8_t kPatternListReplyHeader[] = {0xF0, 0x43, 0x00, 0x5F, 0x04, 0x00, 0x15, 0x01};


// The texts the exchanges show.
inline constexpr const char* kMsgNoDevice = "Can't find the MIDI device. Confirm the MIDI device settings.";
inline constexpr const char* kMsgDeviceInUse =
    "The selected MIDI device is in use. Quit any applications using the device.";
inline constexpr const char* kMsgNoIdentity = "Data transfer failed. Confirm NovoX connections(HOST SELECT switch, etc.).";
inline constexpr const char* kMsgNoBulkMode =
    "Data transfer is not possible in the NovoX's current mode. Press the [EXIT] button, etc., and set the NovoX "
    "to a mode that allows data transfer.";
inline constexpr const char* kMsgBulkModeError = "NovoX may not be properly connected. Bulk mode error.";
inline constexpr const char* kMsgListError = "The list cannot be properly received.";

// Removes every F8 and FE from the first `length` bytes, moving the rest
// forward; the bytes freed at the end keep their old values.
void StripRealTimeBytes(uint8_t* buffer, size_t length);

// This sequencer's identity reply: 15 bytes, kIdentityReplyPattern with any
// four version bytes (real-time bytes already removed). The handshake and the
// search for the sequencer take the same answers.
bool IsSequencerIdentityReply(const uint8_t* message, size_t length);

// A system-exclusive message of another manufacturer (neither this
// sequencer's 43 nor a universal 7E / 7F message): another device on the
// same MIDI line. It never answers a request and never ends a silence.
bool IsForeignMessage(const uint8_t* message, size_t length);
} // namespace devicelink
