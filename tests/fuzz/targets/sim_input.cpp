// Anything the program (or a noisy cable) might send the simulator: its
// fault list, then raw MIDI bytes in callbacks of any size.
// Input: fault-list text up to the first zero byte (at most 64 bytes), then
// control bytes, each giving the length (bits 0-5) of the chunk after it.
//
// The framer hands on only whole F0 ... F7 messages of 7-bit data. The
// device answers only with whole messages, keeps only valid blocks of its
// own songs and patterns, never more than its memory holds, and goes idle
// again after every input.

#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"

#include "platform/clock.h"
#include "simulator/simulator.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace {

void CheckMessage(const uint8_t* m, size_t n, size_t maxLength) {
    FUZZ_CHECK(n >= 2 && n <= maxLength);
    FUZZ_CHECK(m[0] == 0xF0 && m[n - 1] == 0xF7);
    FUZZ_CHECK(std::none_of(m + 1, m + n - 1, [](uint8_t b) { return b & 0x80; }));
}

const simulator::Memory& StartMemory() {
    static const simulator::Memory memory = [] {
        simulator::Memory m;
        std::array<std::vector<uint8_t>, 20> tracks;
        tracks[0] = {0xF0, 0x00, 0xC0, 0x3C, 0x64, 0x9F, 0xF2};
        tracks[19] = {0xF0, 0x00, 0xC0, 0x02, 0xF2};
        m.songs[0] = simulator::BuildSongBlocks(0, tracks, "FIRST", 1200, 0x1C);
        m.patterns[2] = simulator::BuildPatternBlocks(2, "GROOVE", std::vector<uint8_t>(200, 0x11));
        return m;
    }();
    return memory;
}

} // namespace

int FuzzSimInput(const uint8_t* data, size_t size) {
    // Program time runs ten thousand times faster than real time here, so
    // that paced answers and dumps go out at once.
    static platform::ScaledClock fast(1e4);
    fuzzsupport::InputReader in(data, size);

    std::string faultText;
    while (!in.AtEnd() && faultText.size() < 64) {
        const uint8_t c = in.Byte();
        if (c == 0) break;
        faultText.push_back(static_cast<char>(c));
    }
    simulator::Faults faults;
    simulator::Faults parsed;
    if (simulator::Faults::Parse(faultText, parsed)) {
        simulator::Faults again;
        FUZZ_CHECK(simulator::Faults::Parse(parsed.ToString(), again));
        FUZZ_CHECK(again == parsed);
        // Long pauses and dumps cut at a huge count only slow the run down.
        faults = parsed;
        faults.gapMs = std::min(faults.gapMs, 50);
    }

    std::vector<std::pair<size_t, size_t>> chunks; // offset, length
    while (!in.AtEnd()) {
        const size_t wanted = in.Byte() & 0x3F;
        size_t taken = 0;
        const uint8_t* chunk = in.Take(wanted, taken);
        chunks.emplace_back(static_cast<size_t>(chunk - data), taken);
    }

    // The framer alone.
    simulator::SysExSplitter splitter(64);
    for (const auto& [offset, length] : chunks)
        splitter.Feed(data + offset, length, [](const uint8_t* m, size_t n) { CheckMessage(m, n, 64); });

    // The device.
    simulator::Simulator::Options options;
    options.initialMemory = StartMemory();
    options.faults = faults;
    options.clock = &fast;
    simulator::Simulator device(std::move(options));
    // Answers are checked as they come (the noise fault keeps sending while
    // the device idles, so they are counted, not kept).
    std::mutex mutex;
    size_t answers = 0;
    size_t badAnswers = 0;
    device.SetOutput([&](const uint8_t* bytes, size_t n) {
        std::vector<uint8_t> m;
        // Noise puts real-time bytes before and inside answers.
        for (size_t i = 0; i < n; ++i)
            if (bytes[i] != 0xF8 && bytes[i] != 0xFE) m.push_back(bytes[i]);
        const bool whole = m.size() >= 2 && m.size() <= simulator::kMaxInputMessage && m.front() == 0xF0 && m.back() == 0xF7 &&
                           std::none_of(m.begin() + 1, m.end() - 1, [](uint8_t b) { return b & 0x80; });
        std::lock_guard<std::mutex> lock(mutex);
        ++answers;
        if (!whole) ++badAnswers;
    });
    for (const auto& [offset, length] : chunks) device.Receive(data + offset, length);
    FUZZ_CHECK(device.WaitIdle(100000000)); // ten seconds of real time
    device.SetOutput({});
    FUZZ_CHECK(badAnswers == 0);

    const simulator::Memory memory = device.GetMemory();
    FUZZ_CHECK(memory.UsedBlocks() <= simulator::kMemoryBlocks);
    for (int s = 0; s < simulator::kSongCount; ++s)
        for (const simulator::Block& b : memory.songs[static_cast<size_t>(s)]) {
            FUZZ_CHECK(simulator::IsValidItemBlock(b.data(), b.size()));
            FUZZ_CHECK(b[6] == 0x11 && b[7] == s);
        }
    for (int p = 0; p < simulator::kPatternCount; ++p)
        for (const simulator::Block& b : memory.patterns[static_cast<size_t>(p)]) {
            FUZZ_CHECK(simulator::IsValidItemBlock(b.data(), b.size()));
            FUZZ_CHECK(b[6] == 0x12 && b[7] == p);
        }
    const simulator::Simulator::Stats stats = device.GetStats();
    FUZZ_CHECK(stats.messagesSent >= answers);
    return 0;
}
