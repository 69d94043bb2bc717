#include "link_fixture.h"

#include "song/bulk_block.h"

using song::BlockChecksum;

namespace linktest {

namespace {
// The library takes a bare function pointer, which can carry no object, so the running test's
// device is reached through this. It owns nothing, and while it is null messages are dropped.
ScriptedSequencer* current = nullptr;
void Respond(const uint8_t* bytes, int32_t length) {
    if (current) current->OnMessage(Bytes(bytes, bytes + length));
}

// A reply is 9 header bytes, 16 for each entry, the checksum and F7: 20 entries give 331 bytes, 32
// give 523. Entries beyond the end of `sizes` count as size 0 and get no name.
Bytes ListReply(Bytes header, const std::vector<int>& sizes, size_t entries) {
    Bytes m = std::move(header);
    for (size_t i = 0; i < entries; ++i) {
        const int size = i < sizes.size() ? sizes[i] : 0;
        Bytes entry(16, 0x00);
        if (size > 0) {
            const std::string name = "ITEM" + std::to_string(i + 1);
            std::copy(name.begin(), name.end(), entry.begin());
        }
        // MIDI data bytes hold seven bits, so a size is split in two: 300 becomes 2 and 44, as 2 *
        // 128 + 44.
        entry[8] = static_cast<uint8_t>((size >> 7) & 0x7F);
        entry[9] = static_cast<uint8_t>(size & 0x7F);
        m.insert(m.end(), entry.begin(), entry.end());
    }
    m.push_back(BlockChecksum(m.data(), 4, m.size() - 1));
    m.push_back(0xF7);
    return m;
}
} // namespace

Bytes SongListReply(const std::vector<int>& sizes) {
    return ListReply({0xF0, 0x43, 0x00, 0x5F, 0x02, 0x40, 0x15, 0x00, 0x00}, sizes, 20);
}

Bytes PatternListReply(int half, const std::vector<int>& sizes) {
    return ListReply({0xF0, 0x43, 0x00, 0x5F, 0x04, 0x00, 0x15, 0x01, static_cast<uint8_t>(half)}, sizes, 32);
}

// The fill is cut to seven bits because a byte with its top bit set would not be data inside a
// MIDI message.
Bytes SongBlock(int number, int address, uint8_t fill, bool pattern) {
    Bytes b(158, fill & 0x7F);
    const uint8_t head[] = {0xF0, 0x43, 0x00, 0x5F, 0x01, 0x13, static_cast<uint8_t>(pattern ? 0x12 : 0x11),
                            static_cast<uint8_t>(number), static_cast<uint8_t>(address)};
    std::copy(std::begin(head), std::end(head), b.begin());
    b[156] = BlockChecksum(b.data(), 4, 155);
    b[157] = 0xF7;
    return b;
}

void ScriptedSequencer::OnMessage(const Bytes& m) {
    const uint64_t now = clock->NowMs();
    sent.emplace_back(now, m);
    auto is = [&](std::initializer_list<uint8_t> prefix) {
        return m.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), m.begin());
    };
    const Bytes on = {0xF0, 0x43, 0x10, 0x5F, 0x10, 0x00, 0x00, 0x01, 0xF7};
    const Bytes off = {0xF0, 0x43, 0x10, 0x5F, 0x10, 0x00, 0x00, 0x00, 0xF7};
    if (is({0xF0, 0x7E, 0x7F, 0x06, 0x01})) {
        if (answerIdentity) clock->After(replyDelay, identityReply);
    } else if (m == on) {
        if (acceptBulkMode) {
            inBulkMode = true;
            clock->After(replyDelay, on);
        }
    } else if (m == off) {
        inBulkMode = false;
    } else if (is({0xF0, 0x43, 0x30, 0x5F, 0x10, 0x00, 0x00})) {
        if (answerQueries) clock->After(replyDelay, inBulkMode ? on : off);
    } else if (is({0xF0, 0x43, 0x20, 0x5F, 0x15, 0x00})) {
        if (answerLists) clock->After(replyDelay, songList.empty() ? SongListReply({}) : songList);
    } else if (is({0xF0, 0x43, 0x20, 0x5F, 0x15, 0x01})) {
        const int half = m[6] & 1;
        if (answerLists)
            clock->After(replyDelay, patternLists[half].empty() ? PatternListReply(half, {}) : patternLists[half]);
    } else if (is({0xF0, 0x43, 0x20, 0x5F, 0x14})) {
        // Times count from the request: with the default delays the first block comes after 5 + 51
        // = 56 ms and the second after 107 ms.
        for (size_t i = 0; i < dump.size(); ++i)
            clock->After(i < dumpTimes.size() ? dumpTimes[i] : replyDelay + (i + 1) * blockInterval, dump[i]);
    } else if (is({0xF0, 0x43, 0x20, 0x5F, 0x11})) {
        // A song the test did not set up gets an empty list from the map, and so no answer at all.
        const auto& blocks = songDumps[m[5]];
        for (size_t i = 0; i < blocks.size(); ++i) clock->After(replyDelay + (i + 1) * blockInterval, blocks[i]);
    }
}

// The test and the session open the same file, so the loader gives both one module with one state.
// The reset has to come before setResponder, because it clears the responder too.
void ScriptedDeviceTest::SetUp() {
    ASSERT_TRUE(fake.Open(TestLibrary("fake_portlynx")));
    fake.reset();
    fake.setResponder(&Respond);
    device.clock = &clock;
    current = &device;
    ASSERT_EQ(session.LoadPortLibraryFrom(TestLibrary("fake_portlynx")), 1);
    platform::SetClock(&clock);
    clock.target = &session;
    session.SetLinkUi(&ui);
    session.inDeviceNumber = 0;
    session.outDeviceNumber = 1;
}

void ScriptedDeviceTest::TearDown() {
    session.SetLinkUi(nullptr);
    platform::SetClock(nullptr);
    session.UnloadPortLibrary();
    current = nullptr;
    fake.Close();
}

} // namespace linktest
