#include "tosmf/song_to_smf.h"

#include "midifile/smf_chunk.h"
#include "midifile/smf_event.h"
#include "midifile/smf_file.h"
#include "platform/messagebox.h"
#include "song/song_image.h"
#include "song/track_format.h"
#include "tosmf/ambit_header.h"

#include <algorithm>
#include <new>
#include <vector>

using namespace song::trackformat;
using midifile::ItemArray;
using midifile::MergeEventArrays;
using midifile::MergeTwo;
using midifile::SmfEvent;
using midifile::SmfFile;
using midifile::SmfTrackChunk;
using midifile::WriteVarLen;
using song::SongImage;

namespace tosmf {

namespace {

// A MIDI file delta holds at most 28 bits; keeping every tick at or below
// this bound keeps every delta writable however long the song's rests add up.
constexpr int64_t kLatestTick = 0x0FFFFFFF;

int32_t ClampTick(int64_t t) { return static_cast<int32_t>(std::clamp<int64_t>(t, 0, kLatestTick)); }

uint8_t D7(uint8_t b) { return b & 0x7F; }

bool Emit(std::initializer_list<uint8_t> bytes, int32_t time, ItemArray& array) {
    return EmitEvent(bytes.begin(), static_cast<int32_t>(bytes.size()), time, array);
}

bool EmitMessages(const TimedMessages& messages, ItemArray& array, int32_t offset = 0) {
    for (const auto& m : messages)
        if (!EmitEvent(m.bytes.data(), static_cast<int32_t>(m.bytes.size()), ClampTick(int64_t{m.time} + offset), array))
            return false;
    return true;
}

// Orders the note offs of a track by time; offs of equal time keep the order
// in which their notes were made. Same result as inserting each one before
// the first later off, without the quadratic moves on long tracks.
bool SortByTime(ItemArray& array) {
    try {
        std::vector<SmfEvent*> events;
        events.reserve(static_cast<size_t>(array.GetCount()));
        for (int32_t i = 0; i < array.GetCount(); ++i) events.push_back(array.At<SmfEvent>(i));
        if (std::is_sorted(events.begin(), events.end(),
                           [](const SmfEvent* a, const SmfEvent* b) { return a->GetTime() < b->GetTime(); }))
            return true;
        std::stable_sort(events.begin(), events.end(),
                         [](const SmfEvent* a, const SmfEvent* b) { return a->GetTime() < b->GetTime(); });
        // Rewriting in place keeps every slot: no allocation can fail here.
        for (int32_t i = 0; i < array.GetCount(); ++i) array.Put(i, &events[static_cast<size_t>(i)], sizeof(SmfEvent*));
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

int32_t FirstTime(const ItemArray& array) {
    auto* e = array.At<SmfEvent>(0);
    return e ? e->GetTime() : -1;
}

} // namespace

void DeleteArrayEvents(ItemArray& array) {
    for (int32_t i = 0; i < array.GetCount(); ++i) delete array.At<SmfEvent>(i);
    array.Clear();
}

bool EmitEvent(const uint8_t* bytes, int32_t length, int32_t time, ItemArray& array) {
    auto* e = new (std::nothrow) SmfEvent;
    if (!e) return false;
    if (!e->Set(0, time, 0, bytes, length) || !array.Append(e)) {
        delete e;
        return false;
    }
    return true;
}

bool DecodeTrackEvent(const uint8_t* ev, int32_t length, int32_t time, ItemArray& on, ItemArray& off, int channel) {
    const EventKind kind = KindOf(ev[0]);
    // Track 18 carries 18 in place of a channel: its channel messages have
    // no MIDI channel to go to, so only its tempo and system-exclusive
    // events are converted.
    if (channel < 0 || channel > 15) {
        if (kind != EventKind::Tempo && kind != EventKind::SysEx) return true;
        channel = 0;
    }
    const auto c = static_cast<uint8_t>(channel);
    const int32_t firstNew = on.GetCount();
    const int32_t firstNewOff = off.GetCount();
    bool ok = true;
    switch (kind) {
    case EventKind::Note: {
        const uint8_t key = D7(NoteKey(ev)), velocity = D7(NoteVelocity(ev));
        ok = Emit({static_cast<uint8_t>(0x90 | c), key, velocity}, time, on) &&
             Emit({static_cast<uint8_t>(0x80 | c), key, 0}, ClampTick(int64_t{time} + NoteGate(ev)), off);
        break;
    }
    case EventKind::Parameter: {
        // F3 flags numberLsb numberMsb dataLsb dataMsb
        const bool nrpn = (ev[1] & kParamNonRegisteredMask) != 0;
        const uint8_t status = static_cast<uint8_t>(0xB0 | c);
        ok = Emit({status, static_cast<uint8_t>(nrpn ? 99 : 101), D7(ev[3])}, time, on) &&
             Emit({status, static_cast<uint8_t>(nrpn ? 98 : 100), D7(ev[2])}, time, on);
        if (ok && (ev[1] & kParamDataMsbFlag)) ok = Emit({status, 6, D7(ev[5])}, time, on);
        if (ok && (ev[1] & kParamDataLsbFlag)) ok = Emit({status, 38, D7(ev[4])}, time, on);
        break;
    }
    case EventKind::Tempo: {
        // A tempo of 0 has no length of a quarter note: nothing is written.
        const int value = TempoValue(ev);
        if (value <= 0) break;
        const uint32_t us = std::min<uint32_t>(kTempoDividend / static_cast<uint32_t>(value), kMaxMicrosecondsPerQuarter);
        ok = Emit({0xFF, 0x51, 0x03, static_cast<uint8_t>(us >> 16), static_cast<uint8_t>(us >> 8), static_cast<uint8_t>(us)},
                  time, on);
        break;
    }
    case EventKind::SysEx: {
        // F6 data... F7 becomes F0, the byte count as a variable-length
        // number, data... F7. Data bytes are 7-bit in a MIDI file.
        if (length < 2) break;
        const uint32_t count = static_cast<uint32_t>(length - 1);
        try {
            std::vector<uint8_t> m(1 + 4 + count);
            m[0] = 0xF0;
            const int n = WriteVarLen(count, m.data() + 1);
            for (uint32_t i = 0; i + 1 < count; ++i) m[1 + n + i] = D7(ev[1 + i]);
            m[1 + n + count - 1] = 0xF7;
            m.resize(1 + n + count);
            ok = EmitEvent(m.data(), static_cast<int32_t>(m.size()), time, on);
        } catch (const std::bad_alloc&) {
            ok = false;
        }
        break;
    }
    case EventKind::PolyPressure: ok = Emit({static_cast<uint8_t>(0xA0 | c), D7(ev[1]), D7(ev[2])}, time, on); break;
    case EventKind::ControlChange: ok = Emit({static_cast<uint8_t>(0xB0 | c), D7(ev[1]), D7(ev[2])}, time, on); break;
    case EventKind::ProgramChange:
        // FC flag msb lsb program: bank select first when the flag is set.
        if (ev[1] != 0)
            ok = Emit({static_cast<uint8_t>(0xB0 | c), 0, D7(ev[2])}, time, on) &&
                 Emit({static_cast<uint8_t>(0xB0 | c), 32, D7(ev[3])}, time, on);
        if (ok) ok = Emit({static_cast<uint8_t>(0xC0 | c), D7(ev[4])}, time, on);
        break;
    case EventKind::ChannelPressure: ok = Emit({static_cast<uint8_t>(0xD0 | c), D7(ev[1])}, time, on); break;
    case EventKind::PitchBend: ok = Emit({static_cast<uint8_t>(0xE0 | c), D7(ev[1]), D7(ev[2])}, time, on); break;
    default: break;
    }
    if (!ok) {
        // Take back what this event made.
        while (on.GetCount() > firstNew) delete static_cast<SmfEvent*>(on.RemoveAt(on.GetCount() - 1));
        while (off.GetCount() > firstNewOff) delete static_cast<SmfEvent*>(off.RemoveAt(off.GetCount() - 1));
    }
    return ok;
}

bool DecodePartTrack(const uint8_t* bytes, int32_t length, ItemArray& output, int channel, int32_t* end) {
    output.Clear();
    ItemArray on, off;
    auto fail = [&] {
        DeleteArrayEvents(on);
        DeleteArrayEvents(off);
        DeleteArrayEvents(output);
        return false;
    };
    const size_t size = length > 0 ? static_cast<size_t>(length) : 0;
    int64_t time = 0;
    size_t pos = 0;
    while (pos < size) {
        // A byte that begins no event, an F6 without its F7 or an event cut
        // off by the end of the buffer ends the track.
        const size_t n = EventLength(bytes, size, pos);
        if (n == 0) break;
        const uint8_t* ev = bytes + pos;
        const EventKind kind = KindOf(ev[0]);
        if (kind == EventKind::EndOfTrack) break;
        if (kind == EventKind::Rest)
            time += RestTicks(ev);
        else if (kind != EventKind::Skip &&
                 !DecodeTrackEvent(ev, static_cast<int32_t>(n), ClampTick(time), on, off, channel))
            return fail();
        pos += n;
    }
    // Note offs after every other event of their tick, so a note that starts
    // where the previous note of its key ends is written before that note's
    // note off and the two notes do not cut each other short.
    if (!SortByTime(off) || !MergeTwo(on, off, output)) return fail();
    if (end) *end = ClampTick(time);
    return true;
}

bool DecodeMeasureTrack(const uint8_t* bytes, int32_t length, ItemArray& output, int32_t* end) {
    output.Clear();
    const size_t size = length > 0 ? static_cast<size_t>(length) : 0;
    int64_t time = 0;
    TimeSignature ts; // 4/4 until the track says otherwise
    size_t pos = 0;
    while (pos < size) {
        const size_t n = MeasureEventLength(bytes, size, pos);
        if (n == 0) break;
        const uint8_t* ev = bytes + pos;
        if (ev[0] == kEndOfTrack) break;
        if ((ev[0] & 0xF0) == kMeasureAdvance) {
            time = std::min<int64_t>(time + int64_t{MeasureCount(ev)} * MeasureTicks(ts), kLatestTick);
        } else if (ev[0] == kTimeSignatureChange) {
            auto m = TimeSignatureEventFromCode(ev[1]);
            if (!EmitEvent(m.data(), static_cast<int32_t>(m.size()), ClampTick(time), output)) {
                DeleteArrayEvents(output);
                return false;
            }
            ts = DecodeTimeSignature(ev[1]);
        }
        pos += n;
    }
    if (end) *end = ClampTick(time);
    return true;
}

bool AddHeaderEvents(const uint8_t* h, ItemArray& array0, ItemArray& array1, ItemArray& array2, int32_t withAmbitHeader,
                     int32_t& headerOffset, const SongImage& song) {
    DeleteArrayEvents(array2);
    headerOffset = 0;
    TimedMessages events;
    if (withAmbitHeader) {
        uint16_t usedParts = 0;
        for (int p = 0; p < kPartTracks; ++p)
            if (!song.IsTrackEmpty(p)) usedParts = static_cast<uint16_t>(usedParts | (1u << p));
        int32_t offset = 0;
        if (!BuildAmbitHeaderEvents(h, usedParts, FirstTime(array1) == 0, events, offset)) return false;
        headerOffset = offset;
    } else {
        // The header's tempo and time signature hold from tick 0 unless the
        // song's own tracks 18 and 19 begin there.
        if (FirstTime(array0) != 0)
            if (auto m = TempoEventFromValue(h[0] << 8 | h[1]); !m.empty()) events.push_back({0, m});
        if (FirstTime(array1) != 0) events.push_back({0, TimeSignatureEventFromCode(h[25])});
        if (auto m = NameEventFromHeader(h); !m.empty()) events.push_back({0, m});
    }
    if (!EmitMessages(events, array2)) {
        DeleteArrayEvents(array2);
        headerOffset = 0;
        return false;
    }
    return true;
}

SmfTrackChunk* MakeOutputTrack(ItemArray& merged) {
    auto* track = new (std::nothrow) SmfTrackChunk(0);
    if (!track) {
        DeleteArrayEvents(merged);
        return nullptr;
    }
    track->TakeEvents(merged);
    auto* last = track->GetEvents().At<SmfEvent>(track->GetEventCount() - 1);
    const uint8_t end[] = {0xFF, 0x2F, 0x00};
    if (!EmitEvent(end, 3, last ? last->GetTime() : 0, track->GetEvents())) {
        delete track;
        return nullptr;
    }
    track->RecomputeDeltas(-1);
    track->RecomputeLength();
    return track;
}

platform::Outcome ConvertSongToSmf(const SongImage& song, int32_t withAmbitHeader, platform::File& out) {
    ItemArray arrays[kEventArrayCount];
    ItemArray output;
    auto fail = [&] {
        for (auto& a : arrays) DeleteArrayEvents(a);
        DeleteArrayEvents(output);
        return platform::Outcome::Failed(kMsgNotEnoughMemory);
    };
    for (int t = 0; t < SongImage::kTrackCount; ++t) {
        if (t == kUnusedTrackA || t == kUnusedTrackB || song.IsTrackEmpty(t)) continue;
        const uint8_t* data = song.TrackData(t);
        const int32_t size = song.TrackSize(t);
        bool ok = t == kMeasureTrack  ? DecodeMeasureTrack(data, size, arrays[kTrack19Array])
                  : t == kSystemTrack ? DecodePartTrack(data, size, arrays[kTrack18Array], kSystemTrack)
                                      : DecodePartTrack(data, size, arrays[kFirstPartArray + t], t);
        if (!ok) return fail();
    }
    int32_t offset = 0;
    if (!AddHeaderEvents(song.SongHeader(), arrays[kTrack18Array], arrays[kTrack19Array], arrays[kHeaderArray],
                         withAmbitHeader, offset, song))
        return fail();
    if (offset != 0)
        for (int i = 0; i < kEventArrayCount; ++i) {
            if (i == kHeaderArray) continue;
            for (int32_t k = 0; k < arrays[i].GetCount(); ++k) {
                auto* e = arrays[i].At<SmfEvent>(k);
                e->SetTime(ClampTick(int64_t{e->GetTime()} + offset));
            }
        }
    if (!MergeEventArrays(arrays, kEventArrayCount, output)) return fail();
    SmfFile file;
    SmfTrackChunk* track = MakeOutputTrack(output);
    if (!track) return platform::Outcome::Failed(kMsgNotEnoughMemory);
    if (!file.GetTracks().Append(track)) {
        delete track;
        return platform::Outcome::Failed(kMsgNotEnoughMemory);
    }
    file.GetHeader().SetFormat(0);
    file.GetHeader().SetTrackCount(1);
    file.GetHeader().SetDivision(480);
    const bool written = file.SaveHandle(out);
    file.DeleteAllEvents();
    // A failed write has nothing to tell here: the caller knows the file.
    return written ? platform::Outcome::Done() : platform::Outcome::Failed();
}

platform::Outcome ConvertSongToSmfFile(const SongImage& song, int32_t withAmbitHeader, const std::string& path,
                                       platform::FileError* error) {
    platform::ReplaceFile file(path);
    if (!file.Open()) {
        if (error) *error = file.Error();
        return platform::Outcome::Failed("Can't open the file.");
    }
    if (platform::Outcome converted = ConvertSongToSmf(song, withAmbitHeader, file.Stream()); !converted) {
        // A failed write, or memory that ran out (the conversion's message).
        const platform::FileError failed = file.Error();
        file.Abandon();
        if (failed) {
            if (error) *error = failed;
            return platform::Outcome::Failed(kMsgCouldntCreateSmf);
        }
        return converted;
    }
    if (!file.Commit()) {
        if (error) *error = file.Error();
        return platform::Outcome::Failed(kMsgCouldntCreateSmf);
    }
    return platform::Outcome::Done();
}

} // namespace tosmf
