#pragma once
// The time a transfer still needs, from the line's own pace: each step of a
// progress position (a block, or a byte of a bulk file) takes a known time on
// a 31 250-baud line plus the pause the transfers keep after each message
// (devicelink/transfer.h). A window multiplies the steps still to go by it.

#include <cstdint>
#include <cstdio>
#include <string>

namespace devicelink {

// Microseconds one progress step takes; 0 when no estimate is made.
struct ProgressPace {
    uint64_t microsPerStep = 0;
    bool operator==(const ProgressPace&) const = default;
};

// A song or pattern block sent with its pause (the position counts blocks).
ProgressPace SentBlockPace();
// A bulk file sent whole (the position counts bytes of the file): each
// stored record goes out with its pause, or its wire time when longer.
ProgressPace SentFileBytePace();
// A block the sequencer sends (the position counts blocks): its wire time;
// the sequencer's own gaps make the real receive somewhat slower.
ProgressPace ReceivedBlockPace();

// Milliseconds left for the steps from `position` to `maximum`, rounded up;
// 0 when nothing is left, the maximum is 0 or below, or the pace unknown.
// (Inline, with TimeLeftText, for the windows that show it without linking
// the transfers.)
inline uint64_t TimeLeftMs(ProgressPace pace, int64_t position, int64_t maximum) {
    if (maximum <= 0 || position >= maximum || pace.microsPerStep == 0) return 0;
    const uint64_t steps = static_cast<uint64_t>(maximum - (position > 0 ? position : 0));
    return (steps * pace.microsPerStep + 999) / 1000;
}

// "0:07 left", "12:30 left" (minutes and seconds, rounded up to the next
// whole second); empty for 0 ms.
inline std::string TimeLeftText(uint64_t ms) {
    if (ms == 0) return {};
    const uint64_t seconds = (ms + 999) / 1000;
    char text[48];
    std::snprintf(text, sizeof text, "%llu:%02llu left", static_cast<unsigned long long>(seconds / 60),
                  static_cast<unsigned long long>(seconds % 60));
    return text;
}

} // namespace devicelink
