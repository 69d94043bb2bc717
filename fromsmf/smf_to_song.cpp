#include "fromsmf/smf_to_song.h"

#include "midifile/byte_cursor.h"
#include "midifile/smf_event.h"
#include "midifile/smf_file.h"
#include "platform/file.h"
#include "song/song_image.h"
#include "song/track_format.h"

#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <string>
#include <vector>

using namespace song::trackformat;
using midifile::ByteCursor;
using midifile::ItemArray;
using midifile::MergeTwo;
using midifile::ReadVarLen;
using midifile::SmfEvent;
using midifile::SmfFile;
using midifile::SmfTrackChunk;
using song::SongImage;

namespace fromsmf {

namespace {

bool IsNoteOn(const SmfEvent& e) { return e.GetKind() == 0x90 && e.GetData2() > 0; }

// A usable time signature: a numerator of 0 or a denominator beyond 2^10
// cannot count measures, so such an event counts as absent.
bool ReadTimeSignature(const SmfEvent& e, int& numerator, int& denominator) {
    if (e.GetLength() < 5) return false;
    const uint8_t* b = e.GetBytes();
    if (b[3] == 0 || b[4] > 10) return false;
    return e.GetTimeSignature(numerator, denominator);
}

// The body of a meta event: after FF, the type and the variable-length count;
// never beyond the event's own bytes.
bool MetaBody(const SmfEvent& e, const uint8_t*& body, uint32_t& size) {
    ByteCursor c(e.GetBytes(), static_cast<size_t>(std::max<int32_t>(e.GetLength(), 0)));
    if (!c.Skip(2)) return false;
    uint32_t count = 0;
    if (ReadVarLen(c, count) == 0) return false;
    body = c.Here();
    size = static_cast<uint32_t>(std::min<size_t>(count, c.Remaining()));
    return true;
}

// Note pairing. Each note on takes the first later note off of its key
// (note off, or note on with velocity 0; channels are not compared) that no
// earlier note on has taken. Walking the list once with a queue of waiting
// note ons per key gives exactly these pairs: a note off always ends the
// oldest note on of its key still waiting. Linear however many notes wait.
std::vector<int32_t> PairNotes(const ItemArray& list) {
    const int32_t n = list.GetCount();
    std::vector<int32_t> partner(static_cast<size_t>(n), -1);
    // next[i]: the note on of the same key that waits after note on i; set
    // when i joins its queue, so never read before it is written.
    std::unique_ptr<int32_t[]> next(new int32_t[static_cast<size_t>(n > 0 ? n : 1)]);
    std::array<int32_t, 256> head, tail;
    head.fill(-1);
    tail.fill(-1);
    void* const* items = list.Items();
    for (int32_t i = 0; i < n; ++i) {
        SmfEvent& e = *static_cast<SmfEvent*>(items[i]);
        const int kind = e.GetStatus() & 0xF0; // 80 and 90 are channel statuses only
        if (kind != 0x80 && kind != 0x90) continue;
        const int key = e.GetData1() & 0xFF;
        if (kind == 0x90 && e.GetData2() > 0) {
            next[static_cast<size_t>(i)] = -1;
            if (tail[key] >= 0)
                next[static_cast<size_t>(tail[key])] = i;
            else
                head[key] = i;
            tail[key] = i;
        } else if (e.mark == 0 && head[key] >= 0) {
            const int32_t on = head[key];
            partner[static_cast<size_t>(on)] = i;
            e.mark = 1;
            head[key] = next[static_cast<size_t>(on)];
            if (head[key] < 0) tail[key] = -1;
        }
    }
    return partner;
}

class TrackEncoder {
public:
    TrackEncoder(SongImage& image, int track) : image_(image), track_(track) {
        if (image.TimeSigNumerator() != 0) {
            inForce_.numerator = image.TimeSigNumerator();
            inForce_.denominator = image.TimeSigDenominator();
        }
    }

    bool Put(std::initializer_list<uint8_t> bytes) { return Put(bytes.begin(), bytes.size()); }
    bool Put(const uint8_t* bytes, size_t n) {
        return image_.AppendTrackBytes(track_, bytes, static_cast<int32_t>(n));
    }

    // Rest codes for the time from the time base to `time`: long rests of up
    // to 4095 ticks while more than 31 remain, then one short rest.
    bool RestTo(int32_t time) {
        int64_t d = int64_t{time} - base_;
        while (d > 31) {
            const int64_t s = std::min<int64_t>(d, kMaxLongRest);
            if (!Put({static_cast<uint8_t>(kRestLong + (s >> 7)), static_cast<uint8_t>(s & 0x7F)})) return false;
            d -= s;
        }
        if (d >= 1 && !Put({static_cast<uint8_t>(kRestShort + d)})) return false;
        return true;
    }
    // Writes one event's bytes (at most 8) at its time. The rest codes and
    // the event go to the track in one append unless the rest is longer
    // than three long rest codes.
    [[gnu::always_inline]] bool At(int32_t time, std::initializer_list<uint8_t> bytes) {
        uint8_t out[16];
        size_t k = 0;
        int64_t d = int64_t{time} - base_;
        if (d > 3 * kMaxLongRest) {
            if (!RestTo(time)) return false;
        } else {
            while (d > 31) {
                const int64_t s = std::min<int64_t>(d, kMaxLongRest);
                out[k++] = static_cast<uint8_t>(kRestLong + (s >> 7));
                out[k++] = static_cast<uint8_t>(s & 0x7F);
                d -= s;
            }
            if (d >= 1) out[k++] = static_cast<uint8_t>(kRestShort + d);
        }
        const uint8_t* b = bytes.begin();
        for (size_t i = 0; i < bytes.size() && i < 8; ++i) out[k++] = b[i];
        if (!Put(out, k)) return false;
        base_ = std::max<int64_t>(base_, time);
        return true;
    }

    bool Note(const SmfEvent& e, const SmfEvent& off) {
        // Gates beyond the longest note form are held at its maximum.
        const int64_t g = std::clamp<int64_t>(int64_t{off.GetTime()} - e.GetTime(), 0, kMaxLongGate);
        const uint8_t key = e.GetData1() & 0x7F, velocity = e.GetData2() & 0x7F;
        if (g <= kMaxShortGate) return At(e.GetTime(), {static_cast<uint8_t>(kNoteShortGate + g), key, velocity});
        if (g <= kMaxMediumGate)
            return At(e.GetTime(), {static_cast<uint8_t>(kNoteMediumGate + ((g >> 7) & 0x0F)), static_cast<uint8_t>(g & 0x7F),
                                    key, velocity});
        return At(e.GetTime(), {static_cast<uint8_t>(kNoteLongGate + ((g >> 14) & 0x0F)), static_cast<uint8_t>((g >> 7) & 0x7F),
                                static_cast<uint8_t>(g & 0x7F), key, velocity});
    }

    bool Control(const SmfEvent& e) {
        const int controller = e.GetData1() & 0x7F;
        const uint8_t value = e.GetData2() & 0x7F;
        switch (controller) {
        case 0: bankMsb_ = value; return true;
        case 32: bankLsb_ = value; return true;
        case 101: rpn_[1] = value; selection_ = Rpn; return true;
        case 99: nrpn_[1] = value; selection_ = Nrpn; return true;
        case 100:
        case 98: {
            const bool isNrpn = controller == 98;
            (isNrpn ? nrpn_ : rpn_)[0] = value;
            selection_ = isNrpn ? Nrpn : Rpn;
            if (value != 127) return true;
            // The null parameter deselects: later data entries are plain
            // control changes.
            selection_ = None;
            return At(e.GetTime(), {kParameter, static_cast<uint8_t>(isNrpn ? 1 : 0), 0x7F, 0x7F, 0x00, 0x00});
        }
        case 6:
            if (selection_ != None) {
                const uint8_t* number = selection_ == Nrpn ? nrpn_ : rpn_;
                const bool null = number[0] == 127;
                const uint8_t flags = static_cast<uint8_t>((null ? 0 : kParamDataMsbFlag) | (selection_ == Nrpn ? 1 : 0));
                return At(e.GetTime(), {kParameter, flags, number[0], number[1], 0x00, static_cast<uint8_t>(null ? 0 : value)});
            }
            [[fallthrough]];
        default: return At(e.GetTime(), {kControlChange, static_cast<uint8_t>(controller), value});
        }
    }

    bool Program(const SmfEvent& e) {
        const uint8_t program = e.GetData1() & 0x7F;
        bool ok;
        if (bankMsb_ >= 0 && bankLsb_ >= 0)
            ok = At(e.GetTime(), {kProgramChange, 1, static_cast<uint8_t>(bankMsb_), static_cast<uint8_t>(bankLsb_), program});
        else if (bankMsb_ >= 0)
            ok = At(e.GetTime(), {kControlChange, 0, static_cast<uint8_t>(bankMsb_), kProgramChange, 0, 0, 0, program});
        else if (bankLsb_ >= 0)
            ok = At(e.GetTime(), {kControlChange, 32, static_cast<uint8_t>(bankLsb_), kProgramChange, 0, 0, 0, program});
        else
            ok = At(e.GetTime(), {kProgramChange, 0, 0, 0, program});
        bankMsb_ = bankLsb_ = -1;
        return ok;
    }

    bool Tempo(const SmfEvent& e) {
        // The track holds 14 bits of tempo; a tempo of 0 has no value.
        const int v = std::min(e.GetTempo(), 16383);
        if (v <= 0) return true;
        return At(e.GetTime(), {kTempo, static_cast<uint8_t>(v & 0x7F), static_cast<uint8_t>((v >> 7) & 0x7F)});
    }

    // Track 19 counts whole measures of the signature in force between two
    // signatures; the rest of a part-measure is not carried.
    bool Signature(const SmfEvent& e) {
        int n = 0, d = 0;
        if (!ReadTimeSignature(e, n, d)) return true;
        const uint8_t code = static_cast<uint8_t>((((n - 1) & 0x0F) << 3) | ((16 / d) & 7));
        if (e.GetTime() == 0) {
            inForce_ = {n, d};
            return Put({kTimeSignatureChange, code});
        }
        const int64_t delta = int64_t{e.GetTime()} - base_;
        if (delta <= 0) return true;
        const int64_t measureTicks = int64_t{inForce_.numerator} * (1920 / inForce_.denominator);
        int64_t measures = measureTicks > 0 ? delta / measureTicks : 0;
        if (measures == 0) return true;
        // One code holds 2047 measures; longer gaps take several that add up.
        while (measures > 0) {
            const int64_t m = std::min<int64_t>(measures, 2047);
            if (!Put({static_cast<uint8_t>(kMeasureAdvance + ((m >> 7) & 0x0F)), static_cast<uint8_t>(m & 0x7F)})) return false;
            measures -= m;
        }
        inForce_ = {n, d};
        base_ = e.GetTime();
        return Put({kTimeSignatureChange, code});
    }

    bool SysEx(const SmfEvent& e) {
        // F0, count, data..., F7 becomes F6 data... F7. The message ends at
        // its first byte with bit 7 set, as on a MIDI line a status byte
        // ends a system exclusive: an F7 inside would end it early on the
        // sequencer and leave the rest to be read as track events.
        ByteCursor c(e.GetBytes(), static_cast<size_t>(std::max<int32_t>(e.GetLength(), 0)));
        uint32_t count = 0;
        if (!c.Skip(1) || ReadVarLen(c, count) == 0) return true;
        const uint8_t* data = c.Here();
        size_t n = c.Remaining() > 0 ? c.Remaining() - 1 : 0;
        n = static_cast<size_t>(std::find_if(data, data + n, [](uint8_t b) { return b & 0x80; }) - data);
        if (!RestTo(e.GetTime()) || !Put({kSysEx}) || (n > 0 && !Put(data, n)) || !Put({kSysExEnd})) return false;
        base_ = std::max<int64_t>(base_, e.GetTime());
        return true;
    }

private:
    enum Selection { None, Rpn, Nrpn };
    SongImage& image_;
    int track_;
    int64_t base_ = 0;
    int bankMsb_ = -1, bankLsb_ = -1;
    Selection selection_ = None;
    uint8_t rpn_[2] = {0, 0};  // LSB (100), MSB (101)
    uint8_t nrpn_[2] = {0, 0}; // LSB (98), MSB (99)
    TimeSignature inForce_;
};

} // namespace

int EncodeTrack(const ItemArray& list, SongImage& image, int track) {
    if (list.GetCount() == 0) return 1;
    try {
        const std::vector<int32_t> partner = PairNotes(list);
        TrackEncoder enc(image, track);
        if (!enc.Put({kSkipF0, 0x00})) return 0; // track start
        void* const* items = list.Items();
        for (int32_t i = 0; i < list.GetCount(); ++i) {
            const SmfEvent& e = *static_cast<const SmfEvent*>(items[i]);
            bool ok = true;
            switch (e.GetKind()) {
            case 0x90:
                if (IsNoteOn(e) && partner[static_cast<size_t>(i)] >= 0)
                    ok = enc.Note(e, *static_cast<const SmfEvent*>(items[partner[static_cast<size_t>(i)]]));
                break;
            case 0xA0: ok = enc.At(e.GetTime(), {kPolyPressure, static_cast<uint8_t>(e.GetData1() & 0x7F),
                                                  static_cast<uint8_t>(e.GetData2() & 0x7F)}); break;
            case 0xB0: ok = enc.Control(e); break;
            case 0xC0: ok = enc.Program(e); break;
            case 0xD0: ok = enc.At(e.GetTime(), {kChannelPressure, static_cast<uint8_t>(e.GetData1() & 0x7F)}); break;
            case 0xE0: ok = enc.At(e.GetTime(), {kPitchBend, static_cast<uint8_t>(e.GetData1() & 0x7F),
                                                  static_cast<uint8_t>(e.GetData2() & 0x7F)}); break;
            case 0xF0: ok = enc.SysEx(e); break;
            case 0xFF:
                if (e.Matches(0xFF, 0x51)) ok = enc.Tempo(e);
                else if (e.Matches(0xFF, 0x58)) ok = enc.Signature(e);
                break;
            default: break; // note offs: used only as partners
            }
            if (!ok) return 0;
        }
        return enc.Put({kEndOfTrack}) ? 1 : 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

SmfFileKind KindOfSmfFile(const std::string& path) {
    platform::File file;
    if (!file.Open(path, platform::File::Mode::Read)) return SmfFileKind::Unreadable;
    uint8_t id[4] = {};
    if (!file.ReadExact(id, sizeof id)) return SmfFileKind::NotMidi;
    return id[0] == 'M' && id[1] == 'T' && id[2] == 'h' && id[3] == 'd' ? SmfFileKind::Midi : SmfFileKind::NotMidi;
}

int ConvertSmfToSong(const std::string& path, SongImage& image) {
    SmfFile file;
    if (!file.Load(path)) {
        image.ClearTracks(-1);
        return 0;
    }
    image.ClearTracks(-1);
    ItemArray a, b;
    const ItemArray& system = file.GetSystemList().GetList();
    bool ok = true;

    // Tempo: the last tempo at tick 0 is the song's; all go to track 18.
    for (int32_t i = 0; ok && i < system.GetCount(); ++i) {
        SmfEvent* e = system.At<SmfEvent>(i);
        if (!e->Matches(0xFF, 0x51) || e->GetTempo() <= 0) continue;
        if (e->GetTime() == 0) image.SetTempo(e->GetTempo());
        ok = a.Append(e);
    }
    ok = ok && EncodeTrack(a, image, kSystemTrack);

    // Time signatures: the last at tick 0 is the song's; a lone 4/4 at tick
    // 0 is the sequencer's default and needs no measure track.
    if (ok) {
        a.Clear();
        for (int32_t i = 0; ok && i < system.GetCount(); ++i) {
            SmfEvent* e = system.At<SmfEvent>(i);
            int n = 0, d = 0;
            if (!e->Matches(0xFF, 0x58) || !ReadTimeSignature(*e, n, d)) continue;
            if (e->GetTime() == 0) {
                image.SetTimeSignature(static_cast<int16_t>(n), static_cast<int16_t>(d));
                if (n == 4 && d == 4) continue;
            }
            ok = a.Append(e);
        }
        ok = ok && EncodeTrack(a, image, kMeasureTrack);
    }

    if (ok) {
        a.Clear();
        for (int32_t i = 0; ok && i < system.GetCount(); ++i)
            if (system.At<SmfEvent>(i)->GetKind() == 0xF0) ok = a.Append(system.GetAt(i));
    }

    // The name: the last sequence or track name, at most 8 bytes of it.
    for (int32_t i = 0; i < system.GetCount(); ++i) {
        SmfEvent* e = system.At<SmfEvent>(i);
        const uint8_t* body = nullptr;
        uint32_t size = 0;
        if (!e->Matches(0xFF, 0x03) || !MetaBody(*e, body, size)) continue;
        std::string name(reinterpret_cast<const char*>(body), std::min<uint32_t>(size, 8));
        image.SetSongName(name.c_str());
    }

    for (int t = 0; ok && t < kPartTracks; ++t) {
        ItemArray* list = &file.GetChannelList(t).GetList();
        if (t == 0) {
            // System exclusive goes to the first part, before that part's
            // events of the same tick.
            ok = MergeTwo(a, *list, b);
            list = &b;
        }
        ok = ok && EncodeTrack(*list, image, t);
        // An encoded list is not needed again: its memory goes back now, for
        // the song's growing tracks to use, instead of with the file. In a
        // file of several tracks, track t + 1 fed this list alone: its
        // events go too, while they are still in the processor's cache.
        file.GetChannelList(t).Clear();
        file.GetChannelList(t).GetList().Free();
        if (t == 0) {
            b.Clear();
            b.Free();
        }
        if (file.GetHeader().GetFormat() != 0) {
            if (SmfTrackChunk* track = file.GetTrack(t + 1)) {
                track->DeleteEvents();
                track->GetEvents().Free();
            }
        }
    }
    if (!ok) {
        image.ClearTracks(-1);
        return 0;
    }
    return 1;
}

int CountSongBlocks(const SongImage& image) {
    int blocks = 0;
    for (int t = 0; t < SongImage::kTrackCount; ++t) {
        const int32_t size = image.TrackSize(t);
        if (size > 0) blocks += (size + 127) / 128;
    }
    return blocks > 0 ? blocks + SongImage::kHeaderBlocks : 0;
}

} // namespace fromsmf
