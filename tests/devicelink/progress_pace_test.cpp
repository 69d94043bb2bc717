// The time left that the progress windows and novox show: the steps still to
// go times the line's pace.

#include "devicelink/progress_pace.h"

#include <gtest/gtest.h>

TEST(ProgressPace, EachStepTakesItsMessagesPauseOrItsWireTimeWhenLonger) {
    // A 158-byte block: 51 ms on the wire, under the 60 ms pause.
    EXPECT_EQ(devicelink::SentBlockPace().microsPerStep, 60'000u);
    // A 208-byte record of a bulk file: 67 ms on the wire, over the pause;
    // 67 000 / 208 = 322.1 us a byte, rounded up.
    EXPECT_EQ(devicelink::SentFileBytePace().microsPerStep, 323u);
    // A block the sequencer sends: its wire time alone.
    EXPECT_EQ(devicelink::ReceivedBlockPace().microsPerStep, 51'000u);
}

TEST(ProgressPace, TheTimeLeftIsTheStepsStillToGoTimesThePace) {
    struct Case {
        const char* name;
        uint64_t micros;
        int64_t position, maximum;
        uint64_t ms;
        const char* text;
    };
    const Case cases[] = {
        {"a song of 40 blocks, none sent", 60'000, 0, 40, 2'400, "0:03 left"},
        {"the last block still to go", 60'000, 39, 40, 60, "0:01 left"},
        {"every block sent", 60'000, 40, 40, 0, ""},
        {"past the maximum", 60'000, 41, 40, 0, ""},
        {"a maximum of 0 is a full bar", 60'000, 0, 0, 0, ""},
        {"no pace given", 0, 0, 40, 0, ""},
        {"a position below 0 counts from 0", 60'000, -5, 10, 600, "0:01 left"},
        {"a whole memory's bulk file of 208 000 bytes", 323, 0, 208'000, 67'184, "1:08 left"},
        {"a fraction of a ms rounds up", 323, 0, 1, 1, "0:01 left"},
        {"a thousand blocks", 60'000, 0, 1'000, 60'000, "1:00 left"},
        {"over an hour stays in minutes", 60'000, 0, 100'000, 6'000'000, "100:00 left"},
    };
    for (const Case& c : cases) {
        const uint64_t ms = devicelink::TimeLeftMs(devicelink::ProgressPace{c.micros}, c.position, c.maximum);
        EXPECT_EQ(ms, c.ms) << c.name;
        EXPECT_EQ(devicelink::TimeLeftText(ms), c.text) << c.name;
    }
}
