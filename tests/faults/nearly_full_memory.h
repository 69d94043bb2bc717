#pragma once
// A memory close to full for the simulator: 20 songs of 40 track blocks and
// 6 header blocks, 920 blocks - a dump of about 47 s and a whole restore of
// about 55 s on the program's clock, long enough to outrun the program's
// input or to be cancelled in the middle.

#include "simulator/simulator.h"

#include <array>
#include <string>
#include <vector>

inline simulator::Memory NearlyFullMemory() {
    simulator::Memory m;
    for (int n = 0; n < simulator::kSongCount; ++n) {
        std::array<std::vector<uint8_t>, 20> tracks;
        tracks[0].assign(40 * 128, static_cast<uint8_t>(n));
        m.songs[static_cast<size_t>(n)] = simulator::BuildSongBlocks(n, tracks, "S" + std::to_string(n + 1), 1200, 0x1C);
    }
    return m;
}
