#pragma once
// Helpers of the song-to-MIDI-file tests: songs with a given header, decoded
// events as "tick: hex" lines, converted files read back independently.

#include "midifile/smf_event.h"
#include "song/song_image.h"
#include "support/smf_generator.h"
#include "support/temp_dir.h"
#include "tosmf/song_to_smf.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace tosmftest {

inline std::string Hex(const uint8_t* b, size_t n) {
    std::string s;
    char buf[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", b[i]);
        s += buf;
    }
    return s;
}
inline std::string Hex(const std::vector<uint8_t>& b) { return Hex(b.data(), b.size()); }

inline std::string Line(uint32_t time, const std::string& hex) { return std::to_string(time) + ": " + hex; }

// The events of an array as "tick: hex" lines; the array's events are deleted.
inline std::vector<std::string> Lines(midifile::ItemArray& array) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < array.GetCount(); ++i) {
        auto* e = array.At<midifile::SmfEvent>(i);
        out.push_back(Line(static_cast<uint32_t>(e->GetTime()), Hex(e->GetBytes(), static_cast<size_t>(e->GetLength()))));
    }
    tosmf::DeleteArrayEvents(array);
    return out;
}

// Puts a 654-byte header into the song as the sequencer sends it: six header
// blocks of 128 data bytes, the last holding 14.
inline void LoadHeader(song::SongImage& song, const uint8_t* header) {
    for (int i = 0; i < 6; ++i) {
        uint8_t piece[128] = {};
        std::copy_n(header + 128 * i, i < 5 ? 128 : 14, piece);
        uint8_t block[158] = {};
        song::PackBlockData(piece, block + 9);
        song::BuildSongBlockMessage(0, song::SongImage::kHeader, block);
        song.AddReceivedBlock(block, sizeof block);
    }
}

inline void SetTrack(song::SongImage& song, int track, const std::vector<uint8_t>& bytes) {
    song.ClearTracks(track);
    song.AppendTrackBytes(track, bytes.data(), static_cast<int32_t>(bytes.size()));
}

// Converts the song into a file in `dir`, reads the file back with the
// tests' own reader and gives its single track as lines.
inline std::vector<std::string> ConvertAndRead(const song::SongImage& song, bool ambit, testsupport::TempDir& dir,
                                               std::vector<std::string>& written, std::vector<uint8_t>* raw = nullptr) {
    std::string path = dir.File("song" + std::to_string(written.size()) + ".mid");
    if (platform::Tell(nullptr, tosmf::ConvertSongToSmfFile(song, ambit ? 1 : 0, path)).Code() != 1) return {"conversion failed"};
    written.push_back(path);
    auto bytes = testsupport::ReadBytes(path);
    if (raw) *raw = bytes;
    testsupport::MidiFileModel m;
    if (!testsupport::ReadSmf(bytes, m) || m.format != 0 || m.division != 480 || m.tracks.size() != 1) return {"bad file"};
    std::vector<std::string> out;
    for (const auto& e : m.tracks[0]) out.push_back(Line(e.time, Hex(e.bytes)));
    return out;
}

} // namespace tosmftest
