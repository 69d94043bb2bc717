/*
 * Makes MIDI files from a seed, turns the event model into bytes and back, and reduces a model to
 * the content that tests compare. GenerateSmf collects events for each track and sorts them by
 * time, because WriteSmf stores only the differences between ticks. ExpectedAfterRoundTrip works
 * out from a source model what should return, and ContentOf extracts the same kind of content from
 * a converted file. Both go through PairNotes and Finish, so that equal music gives equal
 * SongContent. MidoReads hands files to an outside reader as a second opinion.
 */
#include "support/smf_generator.h"

#include "support/run_process.h"

#include <algorithm>
#include <unistd.h>

namespace testsupport {

namespace {

// Keeps the low seven bits, so a data byte can't be mistaken for a status byte: 200 becomes 72.
uint8_t U7(int v) { return static_cast<uint8_t>(v & 0x7F); }

// splitmix64: the same numbers on every platform and library.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t Next() {
        // Only the state advances by the constant; the mixing below works on a copy and never
        // feeds back into it.
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // lo..hi inclusive
    uint32_t Range(uint32_t lo, uint32_t hi) { return lo + static_cast<uint32_t>(Next() % (uint64_t{hi} - lo + 1)); }
    // 0 is never true and 100 always is, but a number is drawn in either case, so the draws that
    // follow don't depend on the percentage.
    bool Chance(int percent) { return Range(0, 99) < static_cast<uint32_t>(percent); }

private:
    uint64_t state_;
};

// High byte first, as MIDI files store numbers: 300 gives 01 2C. Bits above the sixteenth are
// dropped.
void PutU16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    PutU16(out, v >> 16);
    PutU16(out, v & 0xFFFF);
}

} // namespace

// The channel counts from 0 and is cut to four bits here and in the next three helpers, so 16
// lands on channel 0 instead of changing the message type.
MidiEvent NoteOn(uint32_t time, int channel, int key, int velocity) {
    return {time, {static_cast<uint8_t>(0x90 | (channel & 15)), U7(key), U7(velocity)}};
}
MidiEvent NoteOff(uint32_t time, int channel, int key, int velocity) {
    return {time, {static_cast<uint8_t>(0x80 | (channel & 15)), U7(key), U7(velocity)}};
}
MidiEvent Control(uint32_t time, int channel, int controller, int value) {
    return {time, {static_cast<uint8_t>(0xB0 | (channel & 15)), U7(controller), U7(value)}};
}
MidiEvent Program(uint32_t time, int channel, int program) {
    return {time, {static_cast<uint8_t>(0xC0 | (channel & 15)), U7(program)}};
}
// Three bytes, high one first: 500000 is 07 A1 20. Anything above 24 bits is lost.
MidiEvent Tempo(uint32_t time, uint32_t us) {
    return {time, {0xFF, 0x51, 0x03, static_cast<uint8_t>(us >> 16), static_cast<uint8_t>(us >> 8), static_cast<uint8_t>(us)}};
}
// The denominator is given as a power of two, so 6/8 is numerator 6 and power 3.
MidiEvent TimeSignature(uint32_t time, int numerator, int power) {
    return {time, {0xFF, 0x58, 0x04, static_cast<uint8_t>(numerator), static_cast<uint8_t>(power), 0x18, 0x08}};
}
MidiEvent Meta(uint32_t time, int type, const std::vector<uint8_t>& body) {
    MidiEvent e{time, {0xFF, static_cast<uint8_t>(type)}};
    auto n = VarLen(static_cast<uint32_t>(body.size()));
    e.bytes.insert(e.bytes.end(), n.begin(), n.end());
    e.bytes.insert(e.bytes.end(), body.begin(), body.end());
    return e;
}
MidiEvent TrackName(uint32_t time, const std::string& name) {
    return Meta(time, 0x03, std::vector<uint8_t>(name.begin(), name.end()));
}
MidiEvent SysEx(uint32_t time, const std::vector<uint8_t>& data) {
    MidiEvent e{time, {0xF0}};
    // The count includes the closing F7, so empty data gives F0 01 F7.
    auto n = VarLen(static_cast<uint32_t>(data.size() + 1));
    e.bytes.insert(e.bytes.end(), n.begin(), n.end());
    e.bytes.insert(e.bytes.end(), data.begin(), data.end());
    e.bytes.push_back(0xF7);
    return e;
}

// Groups of seven bits, built from the lowest up by inserting at the front; all but the last byte
// carry the high bit. 480 leaves 60 first, then 83 goes before it: 83 60. Zero still gives one
// byte. Values above 0FFFFFFF take five bytes, which ReadSmf refuses.
std::vector<uint8_t> VarLen(uint32_t value) {
    std::vector<uint8_t> out{static_cast<uint8_t>(value & 0x7F)};
    while (value >>= 7) out.insert(out.begin(), static_cast<uint8_t>(0x80 | (value & 0x7F)));
    return out;
}

std::vector<uint8_t> WriteSmf(const MidiFileModel& model, bool runningStatus) {
    std::vector<uint8_t> out{'M', 'T', 'h', 'd', 0, 0, 0, 6};
    PutU16(out, static_cast<uint32_t>(model.format));
    PutU16(out, static_cast<uint32_t>(model.tracks.size()));
    PutU16(out, static_cast<uint32_t>(model.division));
    for (const auto& track : model.tracks) {
        // Gathered apart from the output because the track's length has to be written before its
        // events.
        std::vector<uint8_t> body;
        uint32_t last = 0;
        // Zero equals no status byte, so the first channel message of each track is written in
        // full.
        uint8_t running = 0;
        auto put = [&](const MidiEvent& e) {
            // The events must be in time order: the subtraction is unsigned, so tick 90 after tick
            // 100 would wrap to a delta of nearly 2^32.
            auto d = VarLen(e.time - last);
            body.insert(body.end(), d.begin(), d.end());
            last = e.time;
            size_t from = 0;
            if (e.bytes[0] < 0xF0) {
                // Only the status byte is left out; the delta and the data bytes are still
                // written.
                if (runningStatus && e.bytes[0] == running) from = 1;
                running = e.bytes[0];
            } else {
                running = 0; // system exclusive and meta events end running status
            }
            body.insert(body.end(), e.bytes.begin() + static_cast<std::ptrdiff_t>(from), e.bytes.end());
        };
        for (const auto& e : track) put(e);
        put({last, {0xFF, 0x2F, 0x00}});
        out.insert(out.end(), {'M', 'T', 'r', 'k'});
        PutU32(out, static_cast<uint32_t>(body.size()));
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
}

bool ReadSmf(const std::vector<uint8_t>& b, MidiFileModel& out) {
    size_t p = 0;
    // Counts from the current position to the end of the whole file. u16 and u32 check nothing
    // themselves, so this has to be asked before they are used.
    auto need = [&](size_t n) { return p + n <= b.size(); };
    auto u16 = [&] { uint32_t v = b[p] << 8 | b[p + 1]; p += 2; return v; };
    // The high half is read in a statement of its own because each u16 call moves the position.
    auto u32 = [&] { uint32_t v = u16() << 16; return v | u16(); };
    // Stops at the end of the track's chunk, not of the file, and gives up when a fourth byte
    // still says that more follow.
    auto varlen = [&](size_t end, uint32_t& v) {
        v = 0;
        for (int i = 0; i < 4; ++i) {
            if (p >= end) return false;
            uint8_t c = b[p++];
            v = v << 7 | (c & 0x7F);
            if (!(c & 0x80)) return true;
        }
        return false;
    };
    // The 14 bytes cover the tag, the length and the three numbers, so the reads down to the
    // division need no further check.
    if (!need(14) || std::string(b.begin(), b.begin() + 4) != "MThd") return false;
    p = 4;
    if (u32() != 6) return false;
    // Cleared only once the header's tag and length have been accepted. After a later failure it
    // holds the tracks read up to then.
    out = {};
    out.format = static_cast<int>(u16());
    uint32_t count = u16();
    out.division = static_cast<int>(u16());
    for (uint32_t t = 0; t < count; ++t) {
        // Every chunk counted in the header must be a track; a chunk of another kind is refused,
        // not skipped. Bytes after the last counted track are ignored.
        if (!need(8) || std::string(b.begin() + static_cast<std::ptrdiff_t>(p), b.begin() + static_cast<std::ptrdiff_t>(p + 4)) != "MTrk")
            return false;
        p += 4;
        uint32_t length = u32();
        if (!need(length)) return false;
        const size_t end = p + length;
        std::vector<MidiEvent> events;
        uint32_t time = 0;
        uint8_t running = 0;
        while (p < end) {
            uint32_t delta;
            // A delta with no event after it is malformed, and the second test also makes the read
            // of the status byte below legal.
            if (!varlen(end, delta) || p >= end) return false;
            time += delta;
            MidiEvent e{time, {}};
            uint8_t status = b[p];
            // Without the high bit this is already the first data byte of a message under running
            // status, so the position stays where it is. After 90 3C 64, the bytes 00 40 50 become
            // the event 90 40 50 at the same tick.
            if (status & 0x80) {
                ++p;
            } else if (running) {
                status = running;
            } else {
                return false;
            }
            // The status is stored even when the file left it out, so models compare equal
            // whichever way they were written.
            e.bytes.push_back(status);
            size_t data = 0;
            if (status < 0xF0) {
                running = status;
                // Program changes and channel pressure carry one data byte, the other channel
                // messages two.
                data = ((status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0) ? 1 : 2;
            } else if (status == 0xF0 || status == 0xF7 || status == 0xFF) {
                // After one of these a channel message must bring its own status; a bare data byte
                // is then refused.
                running = 0;
                if (status == 0xFF) {
                    if (p >= end) return false;
                    e.bytes.push_back(b[p++]);
                }
                // Remembers where the count starts, so that its bytes are copied exactly as the
                // file has them, even when it is longer than necessary.
                size_t at = p;
                uint32_t n;
                if (!varlen(end, n)) return false;
                e.bytes.insert(e.bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(p));
                data = n;
            } else {
                return false;
            }
            // The count came from the file, so it is held against the chunk's end before anything
            // is copied. At most 28 bits, it can't overflow the sum.
            if (p + data > end) return false;
            e.bytes.insert(e.bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(p), b.begin() + static_cast<std::ptrdiff_t>(p + data));
            p += data;
            events.push_back(std::move(e));
        }
        out.tracks.push_back(std::move(events));
    }
    return true;
}

// Everything comes from one sequence of draws, so adding, removing or moving a draw changes what
// later ones give for the same seed.
MidiFileModel GenerateSmf(uint64_t seed) {
    Random r(seed * 7919 + 17);
    MidiFileModel m;
    m.format = r.Chance(50) ? 0 : 1;
    const int parts = static_cast<int>(r.Range(1, 16));
    // Events gathered per track with an order number, so that events of one
    // tick stay in the order they were made.
    struct Ordered {
        MidiEvent e;
        uint64_t order;
    };
    // Format 1 has one track more than parts, since track 0 holds the tempos and names: 3 parts
    // give 4 tracks. In format 0 everything shares track 0.
    std::vector<std::vector<Ordered>> tracks(m.format == 0 ? 1 : static_cast<size_t>(parts + 1));
    uint64_t order = 0;
    auto add = [&](size_t track, MidiEvent e) { tracks[track].push_back({std::move(e), order++}); };
    // Two in ten gaps are zero, to put several events on one tick; half are 1 to 480, and the rest
    // are spread over short, long and very long steps.
    auto gap = [&]() -> uint32_t {
        switch (r.Range(0, 9)) {
        case 0: case 1: return 0;
        case 2: return r.Range(1, 31);
        case 3: return r.Range(32, 4095);
        case 4: return r.Range(4096, 12000);
        default: return r.Range(1, 480);
        }
    };
    auto data7 = [&](size_t n) {
        std::vector<uint8_t> d(n);
        for (auto& x : d) x = static_cast<uint8_t>(r.Range(0, 127));
        return d;
    };

    // The first track: tempo, time signatures, names, system exclusive.
    uint32_t t = 0;
    if (r.Chance(60)) add(0, Tempo(0, r.Range(200000, 1500000)));
    if (r.Chance(50)) add(0, TimeSignature(0, static_cast<int>(r.Range(1, 12)), static_cast<int>(r.Range(1, 4))));
    if (r.Chance(70)) {
        std::string name;
        for (uint32_t i = r.Range(1, 12); i > 0; --i) name += static_cast<char>(r.Range(0x20, 0x7E));
        add(0, TrackName(0, name));
    }
    for (int i = static_cast<int>(r.Range(0, 6)); i > 0; --i) {
        t += gap();
        switch (r.Range(0, 5)) {
        // One tempo in ten is extremely fast, to reach the limit in ExpectedAfterRoundTrip: 30000
        // microseconds would be 20000 tenths, which is held at 16383.
        case 0: add(0, Tempo(t, r.Range(0, 9) == 0 ? r.Range(1, 40000) : r.Range(100000, 2000000))); break;
        case 1: add(0, TimeSignature(t, static_cast<int>(r.Range(1, 16)), static_cast<int>(r.Range(0, 5)))); break;
        case 2: add(0, Meta(t, 0x01, data7(r.Range(0, 20)))); break;
        // The long messages lie on both sides of 127 data bytes, where the count with its F7
        // starts to need two bytes.
        default: add(0, SysEx(t, data7(r.Chance(20) ? r.Range(120, 300) : r.Range(0, 12)))); break;
        }
    }

    // The parts.
    for (int part = 0; part < parts; ++part) {
        const size_t track = m.format == 0 ? 0 : static_cast<size_t>(part + 1);
        // A format-1 track's messages go to its part whatever their channel.
        const int channel = m.format == 0 ? part : static_cast<int>(r.Range(0, 15));
        // Each part starts again at tick 0, so in format 0 the parts are added one after another
        // and only the sort at the end interleaves them.
        t = 0;
        for (int i = static_cast<int>(r.Range(1, 40)); i > 0; --i) {
            t += gap();
            switch (r.Range(0, 15)) {
            case 0: case 1: case 2: case 3: case 4: case 5: {
                // Key 60 is favoured so that notes of one key often overlap and PairNotes has a
                // choice to make.
                const int key = static_cast<int>(r.Chance(30) ? 60 : r.Range(0, 127));
                // The rare long gates lie on both sides of 262143, the longest that PairNotes
                // reports. A zero gate puts both events on one tick, where the order number keeps
                // the note on first.
                uint32_t gate = r.Chance(10) ? 0 : r.Chance(5) ? r.Range(262000, 300000) : r.Range(1, 3000);
                add(track, NoteOn(t, channel, key, static_cast<int>(r.Range(1, 127))));
                add(track, r.Chance(50) ? NoteOff(t + gate, channel, key, static_cast<int>(r.Range(0, 127)))
                                        : NoteOn(t + gate, channel, key, 0));
                break;
            }
            case 6: case 7: {
                // Leaves out 0, 32, 6 and 98 to 101, which the cases below send in groups. The
                // draw's upper limit must follow the size of this list.
                static const int plain[] = {1, 7, 10, 11, 38, 64, 71, 74, 91, 93, 120, 121, 127};
                add(track, Control(t, channel, plain[r.Range(0, 12)], static_cast<int>(r.Range(0, 127))));
                break;
            }
            case 8: {
                // Bit 0 sends controller 0 and bit 1 controller 32, so a program change comes with
                // neither, either or both, all on its own tick.
                const uint32_t bank = r.Range(0, 3);
                if (bank & 1) add(track, Control(t, channel, 0, static_cast<int>(r.Range(0, 127))));
                if (bank & 2) add(track, Control(t, channel, 32, static_cast<int>(r.Range(0, 127))));
                add(track, Program(t, channel, static_cast<int>(r.Range(0, 127))));
                break;
            }
            case 9: {
                // A parameter number and its data entry, or the null
                // parameter that deselects.
                const bool nrpn = r.Chance(50);
                if (r.Chance(20)) {
                    add(track, Control(t, channel, nrpn ? 99 : 101, 127));
                    add(track, Control(t, channel, nrpn ? 98 : 100, 127));
                } else {
                    add(track, Control(t, channel, nrpn ? 99 : 101, static_cast<int>(r.Range(0, 127))));
                    // Stops at 126 so that the pair can never be 127 and 127, the null parameter
                    // of the other branch.
                    add(track, Control(t, channel, nrpn ? 98 : 100, static_cast<int>(r.Range(0, 126))));
                    add(track, Control(t, channel, 6, static_cast<int>(r.Range(0, 127))));
                }
                break;
            }
            case 10: add(track, {t, {static_cast<uint8_t>(0xA0 | channel), U7(static_cast<int>(r.Range(0, 127))), U7(static_cast<int>(r.Range(0, 127)))}}); break;
            case 11: add(track, {t, {static_cast<uint8_t>(0xD0 | channel), U7(static_cast<int>(r.Range(0, 127)))}}); break;
            case 12: case 13: add(track, {t, {static_cast<uint8_t>(0xE0 | channel), U7(static_cast<int>(r.Range(0, 127))), U7(static_cast<int>(r.Range(0, 127)))}}); break;
            case 14:
                // Format 1: system exclusive in a part's track belongs to that part.
                if (m.format == 1)
                    add(track, SysEx(t, data7(r.Range(0, 8))));
                else
                    add(track, {t, {static_cast<uint8_t>(0xD0 | channel), 0x40}});
                break;
            // No note off is made for it, but PairNotes may still give it a later one of the same
            // key. If none is left over, the note is missing from the content.
            default: add(track, NoteOn(t, channel, static_cast<int>(r.Range(0, 127)), static_cast<int>(r.Range(1, 127)))); break; // never ends
            }
        }
    }
    for (auto& tr : tracks) {
        // Note offs were added together with their note ons, ahead of events that come earlier in
        // time, so the lists must be sorted before WriteSmf can form deltas.
        std::stable_sort(tr.begin(), tr.end(), [](const Ordered& a, const Ordered& b) {
            return a.e.time != b.e.time ? a.e.time < b.e.time : a.order < b.order;
        });
        std::vector<MidiEvent> events;
        for (auto& o : tr) events.push_back(std::move(o.e));
        m.tracks.push_back(std::move(events));
    }
    return m;
}

namespace {

// The third byte is looked at only after the status matches, so shorter messages can be passed in.
bool IsOn(const MidiEvent& e) { return (e.bytes[0] & 0xF0) == 0x90 && e.bytes[2] > 0; }
bool IsOff(const MidiEvent& e) {
    return (e.bytes[0] & 0xF0) == 0x80 || ((e.bytes[0] & 0xF0) == 0x90 && e.bytes[2] == 0);
}

// Each note on takes the first later note off of its key not taken yet:
// the plain forward search.
void PairNotes(const std::vector<MidiEvent>& list, int channel, std::vector<SongNote>& notes) {
    std::vector<bool> used(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        if (!IsOn(list[i])) continue;
        // With note ons of one key at ticks 0 and 10 and note offs at 20 and 30, the first takes
        // 20 and the second 30, so both gates are 20. Only the key is compared, so the caller must
        // pass the events of a single part or channel.
        for (size_t j = i + 1; j < list.size(); ++j) {
            if (used[j] || !IsOff(list[j]) || list[j].bytes[1] != list[i].bytes[1]) continue;
            used[j] = true;
            notes.push_back({channel, list[i].bytes[1], list[i].bytes[2], list[i].time,
                             std::min<uint32_t>(list[j].time - list[i].time, 262143)});
            break;
        }
    }
}

// Notes, tempos and system exclusive are sorted because the two sides gather them in different
// orders. Channel events are not: their order within a channel is part of what is compared.
// Channels without events get no entry.
void Finish(SongContent& c, std::vector<std::vector<MidiEvent>>& byChannel) {
    for (int ch = 0; ch < 16; ++ch)
        if (!byChannel[static_cast<size_t>(ch)].empty()) c.channelEvents.push_back({ch, byChannel[static_cast<size_t>(ch)]});
    std::sort(c.notes.begin(), c.notes.end());
    std::sort(c.tempos.begin(), c.tempos.end());
    std::sort(c.sysex.begin(), c.sysex.end());
}

} // namespace

SongContent ExpectedAfterRoundTrip(const MidiFileModel& m) {
    SongContent c;
    std::vector<std::vector<MidiEvent>> byChannel(16);
    for (int part = 0; part < 16; ++part) {
        std::vector<MidiEvent> list;
        if (m.format == 0) {
            for (const auto& e : m.tracks[0])
                if (e.bytes[0] < 0xF0 && (e.bytes[0] & 15) == part) list.push_back(e);
        } else if (static_cast<size_t>(part + 1) < m.tracks.size()) {
            // Part 0 reads track 1, and so on; a part with no track stays empty. System exclusive
            // from these tracks joins that of track 0, collected further down.
            for (const auto& e : m.tracks[static_cast<size_t>(part + 1)]) {
                if (e.bytes[0] == 0xF0) c.sysex.push_back(e);
                if (e.bytes[0] < 0xF0) list.push_back(e);
            }
        }
        PairNotes(list, part, c.notes);
        for (auto e : list) {
            if (IsOn(e) || IsOff(e)) continue;
            // In format 1 the track decides the part, so a message on channel 9 in the track of
            // part 2 is expected back on channel 2.
            e.bytes[0] = static_cast<uint8_t>((e.bytes[0] & 0xF0) | part);
            byChannel[static_cast<size_t>(part)].push_back(e);
        }
    }
    bool tempoAtZero = false;
    for (const auto& e : m.tracks[0]) {
        if (e.bytes[0] == 0xF0) c.sysex.push_back(e);
        if (e.bytes[0] != 0xFF || e.bytes[1] != 0x51) continue;
        const uint32_t us = static_cast<uint32_t>(e.bytes[3] << 16 | e.bytes[4] << 8 | e.bytes[5]);
        // A tempo of zero would divide by zero below, so it is passed over and doesn't count as
        // one set at tick 0.
        if (us == 0) continue;
        // Both divisions round down: 700000 microseconds gives 857 tenths, which comes back as
        // 700116. The largest 24-bit tempo still gives 35 tenths, so the second division never
        // meets a zero.
        const uint32_t tenths = std::min<uint32_t>(600000000u / us, 16383);
        c.tempos.push_back(Tempo(e.time, 600000000u / tenths));
        tempoAtZero = tempoAtZero || e.time == 0;
    }
    if (!tempoAtZero) c.tempos.push_back(Tempo(0, 500000));
    Finish(c, byChannel);
    return c;
}

SongContent ContentOf(const MidiFileModel& out) {
    SongContent c;
    // Notes are split by channel before pairing, because PairNotes would otherwise match a note
    // off of another channel with the same key.
    std::vector<std::vector<MidiEvent>> notesByChannel(16), byChannel(16);
    // Throws when the file has no track at all, and looks at no track beyond the first.
    for (const auto& e : out.tracks.at(0)) {
        if (e.bytes[0] == 0xF0) c.sysex.push_back(e);
        if (e.bytes[0] == 0xFF && e.bytes[1] == 0x51) c.tempos.push_back(e);
        if (e.bytes[0] >= 0xF0) continue;
        const size_t ch = e.bytes[0] & 15u;
        if (IsOn(e) || IsOff(e))
            notesByChannel[ch].push_back(e);
        else
            byChannel[ch].push_back(e);
    }
    for (int ch = 0; ch < 16; ++ch) PairNotes(notesByChannel[static_cast<size_t>(ch)], ch, c.notes);
    Finish(c, byChannel);
    return c;
}

// Without a runnable interpreter or the module, the result comes back with `available` false and
// no errors, so a caller must look at `available` before taking an empty text as success.
MidoResult MidoReads(const std::vector<std::string>& paths) {
    MidoResult result;
    const std::string python = "/usr/bin/python3";
    if (::access(python.c_str(), X_OK) != 0) return result;
    if (RunProgram(python, {"-c", "import mido"}).status != 0) return result;
    result.available = true;
    std::vector<std::string> args{"-c",
                                  "import sys, mido\n"
                                  "bad = 0\n"
                                  "for p in sys.argv[1:]:\n"
                                  "    try:\n"
                                  "        mido.MidiFile(p)\n"
                                  "    except Exception as e:\n"
                                  "        bad += 1\n"
                                  "        print(p + ': ' + repr(e))\n"
                                  "sys.exit(1 if bad else 0)\n"};
    // Arguments after the script reach it as sys.argv[1:], one for each file.
    args.insert(args.end(), paths.begin(), paths.end());
    auto r = RunProgram(python, args);
    // The fixed text keeps `errors` from being empty when the process failed without printing
    // anything.
    if (r.status != 0) result.errors = r.out + r.err + (r.out.empty() && r.err.empty() ? "mido failed" : "");
    return result;
}

} // namespace testsupport
