// The songs a new simulator memory starts with: Standard MIDI Files written
// here, converted by the program's own MIDI-file-to-song conversion and cut
// into song blocks the way a converted song is sent (its tracks in 128-byte
// pieces, then six header blocks), so they decode to real music.

#include "simulator/simulator.h"

#include "fromsmf/smf_to_song.h"
#include "song/song_image.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <unistd.h>

using song::SongImage;
using fromsmf::ConvertSmfToSong;

namespace simulator {

namespace {

struct TimedBytes {
    int32_t time;
    std::vector<uint8_t> bytes;
};

void PutVarLen(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t groups[4];
    int n = 0;
    do {
        groups[n++] = v & 0x7F;
        v >>= 7;
    } while (v && n < 4);
    while (n > 1) out.push_back(groups[--n] | 0x80);
    out.push_back(groups[0]);
}

void PutBig(std::vector<uint8_t>& out, uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A format-0 file, 480 ticks a quarter: name, tempo and time signature at
// tick 0, a melody on channel 1 stepping through `keys` one beat at a time,
// a bass on channel 2 every other beat and a beat on channel 10, for
// `measures` measures of `beats` quarter notes.
std::vector<uint8_t> DemoMidiFile(const std::string& name, int tempoTenths, int beats, int measures,
                                  const std::vector<int>& keys, int program) {
    std::vector<TimedBytes> events;
    std::vector<uint8_t> meta = {0xFF, 0x03, static_cast<uint8_t>(name.size())};
    meta.insert(meta.end(), name.begin(), name.end());
    events.push_back({0, meta});
    uint32_t micros = static_cast<uint32_t>(600000000 / tempoTenths);
    events.push_back({0, {0xFF, 0x51, 0x03, static_cast<uint8_t>(micros >> 16), static_cast<uint8_t>(micros >> 8),
                          static_cast<uint8_t>(micros)}});
    events.push_back({0, {0xFF, 0x58, 0x04, static_cast<uint8_t>(beats), 0x02, 0x18, 0x08}});
    events.push_back({0, {0xC0, static_cast<uint8_t>(program)}});
    events.push_back({0, {0xC1, 33}});
    auto note = [&](int channel, int32_t at, int key, int velocity, int32_t gate) {
        events.push_back({at, {static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(key), static_cast<uint8_t>(velocity)}});
        events.push_back({at + gate, {static_cast<uint8_t>(0x80 | channel), static_cast<uint8_t>(key), 0}});
    };
    for (int i = 0; i < measures * beats; ++i) {
        int32_t at = i * 480;
        int key = keys[static_cast<size_t>(i) % keys.size()];
        note(0, at, key, 100, 400);
        if (i % 2 == 0) note(1, at, key - 24, 90, 900);
        note(9, at, i % beats == 0 ? 36 : 38, 110, 60);
        note(9, at, 42, 70, 60);
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const TimedBytes& a, const TimedBytes& b) { return a.time < b.time; });
    int32_t end = measures * beats * 480;

    std::vector<uint8_t> track;
    int32_t last = 0;
    for (const auto& e : events) {
        PutVarLen(track, static_cast<uint32_t>(e.time - last));
        last = e.time;
        track.insert(track.end(), e.bytes.begin(), e.bytes.end());
    }
    PutVarLen(track, static_cast<uint32_t>(std::max(0, end - last)));
    track.insert(track.end(), {0xFF, 0x2F, 0x00});

    std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
    PutBig(file, static_cast<uint32_t>(track.size()), 4);
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

// The header's time-signature code: ((numerator - 1) mod 16) * 8, plus 1
// for sixteenths, 2 for eighths, 4 for anything else.
uint8_t TimeSignatureCode(int numerator, int denominator) {
    if (numerator <= 0) return 0x1C;
    int code = denominator == 16 ? 1 : denominator == 8 ? 2 : 4;
    return static_cast<uint8_t>(((numerator - 1) % 16) * 8 + code);
}

// Converts the file through a temporary file (the conversion reads files);
// no blocks when that cannot be done.
std::vector<Block> SongFromMidiFile(int number, const std::vector<uint8_t>& smf) {
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/novox-sim-song-XXXXXX.mid";
    int fd = ::mkstemps(path.data(), 4);
    if (fd < 0) return {};
    bool written = ::write(fd, smf.data(), smf.size()) == static_cast<ssize_t>(smf.size());
    ::close(fd);
    SongImage image;
    bool converted = written && ConvertSmfToSong(path, image) == 1;
    ::unlink(path.c_str());
    if (!converted) return {};

    std::array<std::vector<uint8_t>, 20> tracks;
    for (int t = 0; t < 20; ++t)
        if (!image.IsTrackEmpty(t)) tracks[t].assign(image.TrackData(t), image.TrackData(t) + image.TrackSize(t));
    return BuildSongBlocks(number, tracks, image.HasSongName() ? image.SongName() : "",
                           image.Tempo() != 0 ? image.Tempo() : 1200,
                           TimeSignatureCode(image.TimeSigNumerator(), image.TimeSigDenominator()));
}

} // namespace

std::vector<Block> BuiltInSong(int number) {
    switch (number) {
    case 0: return SongFromMidiFile(0, DemoMidiFile("WELCOME", 1200, 4, 8, {60, 64, 67, 72, 67, 64}, 0));
    case 1: return SongFromMidiFile(1, DemoMidiFile("EVENING", 840, 4, 16, {57, 60, 64, 62, 60, 59, 57, 55}, 48));
    case 2: return SongFromMidiFile(2, DemoMidiFile("WALTZ", 1500, 3, 12, {62, 65, 69, 67, 65, 64}, 24));
    default: return {};
    }
}

} // namespace simulator
