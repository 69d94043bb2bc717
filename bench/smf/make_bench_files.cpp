// novo_bench_files OUTDIR: writes the MIDI files the conversion benchmarks
// run on. Every byte follows from fixed seeds, so two runs on any machine
// write the same files.
//
//   big.mid          format 1, 16 tracks, division 96, about a million
//                    events: a conductor track (name, tempo and time
//                    signature changes, system-exclusive messages) and 15
//                    channel tracks of notes in running status (note offs as
//                    note ons of velocity 0), controller sweeps, pitch-bend
//                    sweeps, bank and program changes.
//   no-note-off.mid  format 0, division 480: 100,000 note ons one tick apart,
//                    keys cycling, and no note off at all.
//   one-key.mid      format 0, division 480: 100,000 note ons of key 60 one
//                    tick apart, then their 100,000 note offs.
//   song200k.mid     format 1, 16 tracks, division 480: the source of a song
//                    of 200,000 events (a note counts once) for the
//                    song-to-MIDI-file direction.
//   song200k-one-track.mid
//                    the same song with every part in one track, so that it
//                    becomes one song track of about 7,000 blocks.
//   pairs.mid        format 0, division 480: 6,000 note events of eight keys
//                    on one channel, overlapping, some note offs missing and
//                    some stray, for checking the pairs against the rule.
//
// A summary line per file goes to stdout: name, tracks, events, song events.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// xorshift64*: a generator whose sequence is fixed by its definition here,
// unlike the standard library's distributions.
class Rng {
public:
    explicit Rng(uint64_t seed) : s_(seed ? seed : 1) {}
    uint64_t Next() {
        s_ ^= s_ >> 12;
        s_ ^= s_ << 25;
        s_ ^= s_ >> 27;
        return s_ * 0x2545F4914F6CDD1DULL;
    }
    // 0 .. n-1
    int Below(int n) { return static_cast<int>((Next() >> 33) % static_cast<uint64_t>(n)); }
    bool Chance(int percent) { return Below(100) < percent; }

private:
    uint64_t s_;
};

struct Event {
    uint32_t time;
    int order; // at equal times: lower first (note offs before anything else)
    int seq;   // then in creation order
    std::vector<uint8_t> bytes;
};

class Track {
public:
    void Add(uint32_t time, int order, std::vector<uint8_t> bytes) {
        events_.push_back({time, order, static_cast<int>(events_.size()), std::move(bytes)});
    }
    size_t Count() const { return events_.size(); }
    // Takes every event of `other` (which is left empty).
    void Absorb(Track& other) {
        for (Event& e : other.events_) Add(e.time, e.order, std::move(e.bytes));
        other.events_.clear();
    }

    // The chunk: delta times, channel messages in running status, FF 2F at
    // the end (counted in the events).
    std::vector<uint8_t> Chunk() {
        std::stable_sort(events_.begin(), events_.end(), [](const Event& a, const Event& b) {
            if (a.time != b.time) return a.time < b.time;
            if (a.order != b.order) return a.order < b.order;
            return a.seq < b.seq;
        });
        std::vector<uint8_t> body;
        uint32_t last = 0;
        uint8_t running = 0;
        for (const Event& e : events_) {
            VarLen(body, e.time - last);
            last = e.time;
            const uint8_t status = e.bytes[0];
            if (status >= 0x80 && status < 0xF0) {
                if (status != running) body.push_back(status);
                running = status;
                body.insert(body.end(), e.bytes.begin() + 1, e.bytes.end());
            } else {
                // Meta and system-exclusive events cancel running status.
                running = 0;
                body.insert(body.end(), e.bytes.begin(), e.bytes.end());
            }
        }
        body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
        std::vector<uint8_t> chunk = {'M', 'T', 'r', 'k'};
        Be32(chunk, static_cast<uint32_t>(body.size()));
        chunk.insert(chunk.end(), body.begin(), body.end());
        return chunk;
    }

    static void VarLen(std::vector<uint8_t>& out, uint32_t v) {
        uint8_t tmp[5];
        int n = 0;
        tmp[n++] = v & 0x7F;
        while (v >>= 7) tmp[n++] = static_cast<uint8_t>(0x80 | (v & 0x7F));
        while (n) out.push_back(tmp[--n]);
    }
    static void Be32(std::vector<uint8_t>& out, uint32_t v) {
        out.insert(out.end(), {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                               static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
    }

private:
    std::vector<Event> events_;
};

std::vector<uint8_t> Meta(uint8_t type, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> b = {0xFF, type};
    Track::VarLen(b, static_cast<uint32_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}
std::vector<uint8_t> Text(uint8_t type, const std::string& s) { return Meta(type, {s.begin(), s.end()}); }
std::vector<uint8_t> Tempo(uint32_t usPerQuarter) {
    return Meta(0x51, {static_cast<uint8_t>(usPerQuarter >> 16), static_cast<uint8_t>(usPerQuarter >> 8),
                       static_cast<uint8_t>(usPerQuarter)});
}
std::vector<uint8_t> TimeSig(int n, int log2d) {
    return Meta(0x58, {static_cast<uint8_t>(n), static_cast<uint8_t>(log2d), 24, 8});
}
// F0, the byte count, the data after F0 (ending in F7).
std::vector<uint8_t> SysEx(const std::vector<uint8_t>& afterF0) {
    std::vector<uint8_t> b = {0xF0};
    Track::VarLen(b, static_cast<uint32_t>(afterF0.size()));
    b.insert(b.end(), afterF0.begin(), afterF0.end());
    return b;
}

struct Summary {
    size_t events = 0;     // MIDI events in the file, end-of-track included
    size_t songEvents = 0; // what becomes one event of a song: a note (on and off), a controller, ...
};

bool WriteFile(const std::string& path, int format, int division, std::vector<Track>& tracks, const Summary& s) {
    std::vector<uint8_t> out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, static_cast<uint8_t>(format)};
    out.push_back(static_cast<uint8_t>(tracks.size() >> 8));
    out.push_back(static_cast<uint8_t>(tracks.size()));
    out.push_back(static_cast<uint8_t>(division >> 8));
    out.push_back(static_cast<uint8_t>(division));
    for (Track& t : tracks) {
        const std::vector<uint8_t> c = t.Chunk();
        out.insert(out.end(), c.begin(), c.end());
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        return false;
    }
    const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    if (std::fclose(f) != 0 || !ok) {
        std::fprintf(stderr, "novo_bench_files: cannot write %s\n", path.c_str());
        return false;
    }
    const std::string name = path.substr(path.find_last_of('/') + 1);
    std::printf("%s tracks %zu events %zu song-events %zu bytes %zu\n", name.c_str(), tracks.size(), s.events,
                s.songEvents, out.size());
    return true;
}

// A multi-track arrangement. `bars` of 4/4 (with 3/4 stretches), division
// `ppq`. Channel tracks 1-15 play channels 0-14; channel 9 is the drum kit.
void Arrangement(int ppq, int bars, uint64_t seed, std::vector<Track>& tracks, Summary& s) {
    tracks.assign(16, Track{});
    const int sixteenth = ppq / 4;

    // Conductor: name, GM on, 4/4 at 120, a tempo change every 8 bars, a
    // stretch of 3/4 every 32 bars, a master-volume message every 16 bars.
    Track& c = tracks[0];
    c.Add(0, 1, Text(0x03, "Bench Song"));
    c.Add(0, 1, TimeSig(4, 2));
    c.Add(0, 1, Tempo(500000));
    c.Add(0, 1, SysEx({0x7E, 0x7F, 0x09, 0x01, 0xF7}));
    std::vector<uint32_t> barStart(static_cast<size_t>(bars) + 1);
    std::vector<int> barBeats(static_cast<size_t>(bars));
    uint32_t t = 0;
    for (int b = 0; b < bars; ++b) {
        const bool waltz = b % 32 >= 24 && b % 32 < 28;
        barBeats[static_cast<size_t>(b)] = waltz ? 3 : 4;
        barStart[static_cast<size_t>(b)] = t;
        if (b % 32 == 24) c.Add(t, 1, TimeSig(3, 2));
        if (b % 32 == 28) c.Add(t, 1, TimeSig(4, 2));
        if (b > 0 && b % 8 == 0) c.Add(t, 1, Tempo(static_cast<uint32_t>(400000 + (b * 7919) % 200000)));
        if (b > 0 && b % 16 == 0)
            c.Add(t, 1, SysEx({0x7F, 0x7F, 0x04, 0x01, 0x00, static_cast<uint8_t>(80 + b % 40), 0xF7}));
        if (b % 64 == 0) c.Add(t, 1, Text(0x06, "Section " + std::to_string(b / 64 + 1)));
        t += static_cast<uint32_t>(barBeats[static_cast<size_t>(b)] * ppq);
    }
    barStart[static_cast<size_t>(bars)] = t;
    s.events += c.Count() + 1;

    // Tracks 1-8 are percussion (four instruments each, short hits on a
    // sixteenth grid), tracks 9-15 melodic (single notes and chords of up to
    // four notes on an eighth grid).
    Rng rng(seed);
    for (int tr = 1; tr < 16; ++tr) {
        Track& k = tracks[static_cast<size_t>(tr)];
        const uint8_t ch = static_cast<uint8_t>(tr - 1);
        const bool percussion = tr <= 8;
        const uint8_t on = static_cast<uint8_t>(0x90 | ch), cc = static_cast<uint8_t>(0xB0 | ch),
                      bend = static_cast<uint8_t>(0xE0 | ch);
        k.Add(0, 1, Text(0x03, "Part " + std::to_string(tr)));
        k.Add(0, 1, {cc, 0, static_cast<uint8_t>(tr % 3)});
        k.Add(0, 1, {cc, 32, 0});
        k.Add(0, 1, {static_cast<uint8_t>(0xC0 | ch), static_cast<uint8_t>((tr * 8) % 128)});
        k.Add(0, 1, {cc, 7, 100});
        k.Add(0, 1, {cc, 10, static_cast<uint8_t>((tr * 17) % 128)});
        s.songEvents += 4; // bank MSB and LSB go with the program change
        const int base = 36 + (tr * 5) % 36;
        const uint8_t kit[4] = {static_cast<uint8_t>(35 + tr), static_cast<uint8_t>(38 + tr), static_cast<uint8_t>(42 + tr),
                                static_cast<uint8_t>(46 + tr)};
        for (int b = 0; b < bars; ++b) {
            const uint32_t start = barStart[static_cast<size_t>(b)];
            const int beats = barBeats[static_cast<size_t>(b)];
            if (b % 16 == 0 && b > 0 && !percussion) {
                k.Add(start, 1, {static_cast<uint8_t>(0xC0 | ch), static_cast<uint8_t>(rng.Below(128))});
                ++s.songEvents;
            }
            if (percussion) {
                for (int st = 0; st < beats * 4; ++st) {
                    const uint32_t at = start + static_cast<uint32_t>(st * sixteenth);
                    const bool hit[4] = {st % 4 == 0 || rng.Chance(25), st % 8 == 4 || rng.Chance(20), rng.Chance(90),
                                         rng.Chance(75)};
                    for (int h = 0; h < 4; ++h) {
                        if (!hit[h]) continue;
                        const uint32_t gate = static_cast<uint32_t>(1 + rng.Below(2));
                        k.Add(at, 2, {on, kit[h], static_cast<uint8_t>(60 + rng.Below(60))});
                        k.Add(at + gate, 0, {on, kit[h], 0});
                        ++s.songEvents;
                    }
                }
            } else {
                const int eighth = ppq / 2;
                for (int st = 0; st < beats * 2; ++st) {
                    const uint32_t at = start + static_cast<uint32_t>(st * eighth);
                    if (!rng.Chance(75)) continue;
                    const int n = 2 + rng.Below(3);
                    const uint32_t gate = static_cast<uint32_t>(eighth / 2 + rng.Below(eighth * 2));
                    for (int i = 0; i < n; ++i) {
                        const uint8_t key = static_cast<uint8_t>(base + i * 4 + rng.Below(3));
                        k.Add(at, 2, {on, key, static_cast<uint8_t>(40 + rng.Below(80))});
                        k.Add(at + gate, 0, {on, key, 0});
                        ++s.songEvents;
                    }
                    // An expression or modulation move now and then.
                    if (rng.Chance(6)) {
                        k.Add(at, 1, {cc, static_cast<uint8_t>(rng.Chance(50) ? 11 : 1), static_cast<uint8_t>(rng.Below(128))});
                        ++s.songEvents;
                    }
                }
                // A pitch-bend sweep of eight steps and back to centre, in
                // one bar of eight.
                if (b % 8 == tr % 8) {
                    const uint32_t at = start + static_cast<uint32_t>(ppq);
                    for (int i = 0; i <= 8; ++i) {
                        const int v = i == 8 ? 8192 : 8192 + (i * 1000) * (tr % 2 ? 1 : -1);
                        k.Add(at + static_cast<uint32_t>(i * (ppq / 16)), 1,
                              {bend, static_cast<uint8_t>(v & 0x7F), static_cast<uint8_t>(v >> 7)});
                        ++s.songEvents;
                    }
                }
            }
        }
        s.events += k.Count() + 1;
    }
}

bool Big(const std::string& dir) {
    std::vector<Track> tracks;
    Summary s;
    Arrangement(96, 1184, 0x5EED0001, tracks, s);
    return WriteFile(dir + "/big.mid", 1, 96, tracks, s);
}

bool Song200k(const std::string& dir) {
    std::vector<Track> tracks;
    Summary s;
    Arrangement(480, 468, 0x5EED0002, tracks, s);
    return WriteFile(dir + "/song200k.mid", 1, 480, tracks, s);
}

// The same song with all its parts in one track: the whole song lands in one
// song track, the longest run of blocks a song can have.
bool Song200kOneTrack(const std::string& dir) {
    std::vector<Track> tracks;
    Summary s;
    Arrangement(480, 468, 0x5EED0002, tracks, s);
    for (size_t t = 2; t < tracks.size(); ++t) tracks[1].Absorb(tracks[t]);
    tracks.resize(2);
    s.events = tracks[0].Count() + tracks[1].Count() + 2;
    return WriteFile(dir + "/song200k-one-track.mid", 1, 480, tracks, s);
}

bool NoNoteOff(const std::string& dir) {
    std::vector<Track> tracks(1);
    Summary s;
    for (uint32_t i = 0; i < 100000; ++i) tracks[0].Add(i, 0, {0x90, static_cast<uint8_t>(i % 128), 100});
    s.events = tracks[0].Count() + 1;
    return WriteFile(dir + "/no-note-off.mid", 0, 480, tracks, s);
}

bool OneKey(const std::string& dir) {
    std::vector<Track> tracks(1);
    Summary s;
    const uint32_t n = 100000;
    for (uint32_t i = 0; i < n; ++i) tracks[0].Add(i, 0, {0x90, 60, 100});
    for (uint32_t i = 0; i < n; ++i) tracks[0].Add(n + i, 0, {0x80, 60, 64});
    s.events = tracks[0].Count() + 1;
    s.songEvents = n;
    return WriteFile(dir + "/one-key.mid", 0, 480, tracks, s);
}

bool Pairs(const std::string& dir) {
    std::vector<Track> tracks(1);
    Summary s;
    Rng rng(0x5EED0003);
    uint32_t t = 0;
    for (int i = 0; i < 6000; ++i) {
        t += static_cast<uint32_t>(rng.Below(3) * rng.Below(40));
        const uint8_t key = static_cast<uint8_t>(60 + rng.Below(8));
        const int kind = rng.Below(10);
        if (kind < 5)
            tracks[0].Add(t, 0, {0x90, key, static_cast<uint8_t>(1 + rng.Below(127))});
        else if (kind < 8)
            tracks[0].Add(t, 0, {0x80, key, 64});
        else
            tracks[0].Add(t, 0, {0x90, key, 0});
    }
    s.events = tracks[0].Count() + 1;
    return WriteFile(dir + "/pairs.mid", 0, 480, tracks, s);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: novo_bench_files OUTDIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    return Big(dir) && Song200k(dir) && Song200kOneTrack(dir) && NoNoteOff(dir) && OneKey(dir) && Pairs(dir) ? 0 : 1;
}
