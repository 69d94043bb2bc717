// Variable-length quantities and the size of an event at a cursor.

#include "midifile/smf_event.h"

#include <gtest/gtest.h>

#include <vector>

using midifile::ByteCursor;
using midifile::GetEventSize;
using midifile::GetVarLenSize;
using midifile::ReadVarLen;
using midifile::WriteVarLen;

namespace {

using Bytes = std::vector<uint8_t>;

// One row serves both directions: value must be written as exactly these bytes, and these bytes
// must be read back as value.
struct VarLenCase {
    uint32_t value;
    Bytes encoded;
};

// Each byte carries seven bits, highest group first, and all but the last have the top bit set.
// The rows stand on both sides of each point where another byte is needed: 7F fits in one, while
// 80 is 1 * 128 + 0 and becomes 81 00. The last row is the largest value that four bytes hold.
const VarLenCase kVarLenCases[] = {
    {0x00000000, {0x00}},
    {0x0000007F, {0x7F}},
    {0x00000080, {0x81, 0x00}},
    {0x00003FFF, {0xFF, 0x7F}},
    {0x00004000, {0x81, 0x80, 0x00}},
    {0x001FFFFF, {0xFF, 0xFF, 0x7F}},
    {0x00200000, {0x81, 0x80, 0x80, 0x00}},
    {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
};

TEST(VarLen, EveryBoundaryValueIsWrittenInItsShortestFormAndReadBack) {
    for (const auto& c : kVarLenCases) {
        SCOPED_TRACE(c.value);
        // Four bytes are the longest form, so WriteVarLen never needs more room than this.
        uint8_t buffer[4] = {};
        int n = WriteVarLen(c.value, buffer);
        EXPECT_EQ(Bytes(buffer, buffer + n), c.encoded);
        EXPECT_EQ(GetVarLenSize(c.value), static_cast<int>(c.encoded.size()));

        Bytes withTail = c.encoded;
        withTail.push_back(0x55); // the next byte of the track is not part of it
        ByteCursor cursor(withTail.data(), withTail.size());
        // A start value that no row uses, so a read that reports success without storing anything
        // is noticed.
        uint32_t value = 0xDEAD;
        EXPECT_EQ(ReadVarLen(cursor, value), static_cast<int>(c.encoded.size()));
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(cursor.Position(), c.encoded.size());
    }
}

// Only the low 28 bits count, and they also decide the length. 0x10000000 has just bit 28 set, so
// 0 remains and takes one byte. 0xFFFFFFFF becomes 0x0FFFFFFF and takes four, which still fits the
// buffer.
TEST(VarLen, BitsAboveThe28thAreDroppedOnWriting) {
    uint8_t buffer[4] = {};
    EXPECT_EQ(WriteVarLen(0x10000000, buffer), 1);
    EXPECT_EQ(buffer[0], 0x00);
    EXPECT_EQ(WriteVarLen(0xFFFFFFFF, buffer), 4);
    EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{0xFF, 0xFF, 0xFF, 0x7F}));
}

TEST(VarLen, AQuantityWithoutAnEndWithinFourBytesOrTheDataIsNotRead) {
    const Bytes cases[] = {
        {},                               // nothing there
        {0x81},                           // cut off after a continued byte
        {0xFF, 0xFF, 0xFF},               // cut off after three
        {0x80, 0x80, 0x80, 0x80, 0x00},   // a fifth byte would be needed
        {0xFF, 0xFF, 0xFF, 0xFF, 0x7F},
    };
    for (const auto& bytes : cases) {
        SCOPED_TRACE(::testing::PrintToString(bytes));
        // For the empty row data() may be null, so the cursor has to rely on the length of 0.
        ByteCursor cursor(bytes.data(), bytes.size());
        uint32_t value = 77;
        // A return of 0 means failure, since even the value 0 takes one byte. The caller's value
        // and the cursor must then be as before, so nothing is half read.
        EXPECT_EQ(ReadVarLen(cursor, value), 0);
        EXPECT_EQ(value, 77u);
        EXPECT_EQ(cursor.Position(), 0u);
    }
}

struct SizeCase {
    const char* what;
    Bytes bytes;       // from the event's first byte on (after its delta)
    uint8_t running;   // running status before
    int32_t size;      // file bytes of the event; 0 = no event can be read
    // True when the event has no status byte of its own and takes the running one. It is compared
    // only when an event could be read.
    bool omitted;
    uint8_t runningAfter;
};

// The size covers status, count and data. F0 05 and five bytes make 1 + 1 + 5 = 7. The count 81 00
// is 128 and gives 1 + 2 + 128 = 131 although only three bytes are there, so a caller must compare
// the size with what is left. A note under running status 90 has just its two data bytes.
const SizeCase kSizeCases[] = {
    {"note on", {0x90, 0x3C, 0x64}, 0x00, 3, false, 0x90},
    {"note on continuing a note run", {0x3C, 0x00}, 0x90, 2, true, 0x90},
    {"note off", {0x81, 0x3C, 0x40}, 0x90, 3, false, 0x81},
    {"key pressure", {0xA2, 0x3C, 0x10}, 0x00, 3, false, 0xA2},
    {"control change", {0xB3, 0x07, 0x64}, 0x00, 3, false, 0xB3},
    {"program change", {0xC4, 0x05}, 0x00, 2, false, 0xC4},
    {"program change continuing", {0x06}, 0xC4, 1, true, 0xC4},
    {"channel pressure", {0xD5, 0x40}, 0x00, 2, false, 0xD5},
    {"pitch bend", {0xE6, 0x00, 0x40}, 0x00, 3, false, 0xE6},
    {"system exclusive keeps the channel running status", {0xF0, 0x05, 0x43, 0x10, 0x4C, 0x00, 0xF7}, 0x90, 7, false, 0x90},
    {"meta event keeps the channel running status", {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}, 0x90, 6, false, 0x90},
    {"end of track", {0xFF, 0x2F, 0x00}, 0x00, 3, false, 0x00},
    {"two-byte count: size beyond the bytes present", {0xF0, 0x81, 0x00}, 0x00, 131, false, 0x00},
    {"data byte with no status before it", {0x3C, 0x64}, 0x00, 0, false, 0x00},
    {"F1 quarter frame", {0xF1, 0x00}, 0x90, 0, false, 0x90},
    {"F7 escape", {0xF7, 0x01, 0xF7}, 0x90, 0, false, 0x90},
    {"F8 clock", {0xF8}, 0x90, 0, false, 0x90},
    {"FE active sensing", {0xFE}, 0x90, 0, false, 0x90},
    {"meta event cut off before its type", {0xFF}, 0x00, 0, false, 0x00},
    {"meta event cut off before its count", {0xFF, 0x01}, 0x00, 0, false, 0x00},
    {"system exclusive count without an end", {0xF0, 0x80, 0x80, 0x80, 0x80, 0x01}, 0x00, 0, false, 0x00},
    {"nothing left", {}, 0x90, 0, false, 0x90},
};

TEST(EventSize, EachKindOfEventHasItsFileSizeAndOnlyChannelStatusesRun) {
    for (const auto& c : kSizeCases) {
        SCOPED_TRACE(c.what);
        ByteCursor cursor(c.bytes.data(), c.bytes.size());
        // GetEventSize changes its argument, so it gets a copy of the row's status.
        uint8_t running = c.running;
        bool omitted = false;
        EXPECT_EQ(GetEventSize(cursor, running, omitted), c.size);
        if (c.size > 0) {
            EXPECT_EQ(omitted, c.omitted);
        }
        // Checked for failures too: an event that can't be read leaves the running status as it
        // was.
        EXPECT_EQ(running, c.runningAfter);
        EXPECT_EQ(cursor.Position(), 0u); // the size is only looked at
    }
}

} // namespace
