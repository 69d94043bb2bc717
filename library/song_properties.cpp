#include "library/song_properties.h"

#include "midifile/smf_event.h"
#include "platform/messagebox.h"
#include "song/song_image.h"
#include "tosmf/song_to_smf.h"

#include <algorithm>
#include <deque>

using namespace song::trackformat;
using midifile::ItemArray;
using midifile::SmfEvent;
using song::SongImage;
using tosmf::DecodeMeasureTrack;
using tosmf::DecodePartTrack;
using tosmf::DeleteArrayEvents;
using tosmf::kMsgNotEnoughMemory;

namespace library {

namespace {

// The decoded events of one track, deleted with it.
struct DecodedTrack {
    ItemArray events;
    DecodedTrack() = default;
    DecodedTrack(const DecodedTrack&) = delete;
    DecodedTrack& operator=(const DecodedTrack&) = delete;
    ~DecodedTrack() { DeleteArrayEvents(events); }
    int32_t Count() const { return events.GetCount(); }
    const SmfEvent& At(int32_t i) const { return *events.At<SmfEvent>(i); }
};

bool IsMeta(const SmfEvent& e, uint8_t type, int32_t length) {
    const uint8_t* b = e.GetBytes();
    return b && e.GetLength() >= length && b[0] == 0xFF && b[1] == type;
}

// FF 51 03 tt tt tt: microseconds per quarter note, back in tenths of a
// beat per minute (exact for every tempo the track can hold).
int TempoOf(const SmfEvent& e) {
    const uint8_t* b = e.GetBytes();
    return MicrosecondsToTempo(static_cast<uint32_t>(b[3]) << 16 | static_cast<uint32_t>(b[4]) << 8 | b[5]);
}

// FF 58 04 nn dd cc bb: numerator, denominator as a power of two.
TimeSignature SignatureOf(const SmfEvent& e) {
    const uint8_t* b = e.GetBytes();
    return {b[3], 1 << std::min<int>(b[4], 6)};
}

// Walks the measures of the signatures: calls step(segmentStart,
// measureTicks, segmentEnd) for each stretch of one signature; segmentEnd
// is INT32_MAX for the last.
template <typename Step>
void ForEachSegment(const std::vector<SignatureMark>& signatures, Step step) {
    TimeSignature in = {};
    int32_t from = 0;
    for (const SignatureMark& mark : signatures) {
        if (mark.tick > from && !step(from, static_cast<int64_t>(MeasureTicks(in)), mark.tick)) return;
        from = std::max(from, mark.tick);
        in = mark.signature;
    }
    step(from, static_cast<int64_t>(MeasureTicks(in)), INT32_MAX);
}

} // namespace

int SongProperties::TrackCount() const {
    int n = 0;
    for (int t = 0; t < kPartTracks; ++t) n += (partTracks >> t) & 1;
    return n;
}

std::string SongProperties::TrackList() const {
    std::string text;
    for (int t = 0; t < kPartTracks; ++t) {
        if (!((partTracks >> t) & 1)) continue;
        if (!text.empty()) text += ',';
        text += std::to_string(t + 1);
    }
    return text;
}

int MeasuresIn(int32_t ticks, const std::vector<SignatureMark>& signatures) {
    int64_t measures = 0;
    ForEachSegment(signatures, [&](int32_t from, int64_t measure, int32_t to) {
        const int64_t end = std::min(ticks, to);
        if (end <= from) return false;
        measure = std::max<int64_t>(measure, 1);
        measures += (end - from + measure - 1) / measure;
        return end == to;
    });
    return static_cast<int>(std::min<int64_t>(measures, INT32_MAX));
}

int32_t MeasureStart(int measure, const std::vector<SignatureMark>& signatures) {
    int64_t left = measure, at = 0;
    ForEachSegment(signatures, [&](int32_t from, int64_t length, int32_t to) {
        length = std::max<int64_t>(length, 1);
        const int64_t inSegment = to == INT32_MAX ? left : std::min(left, (to - from + length - 1) / length);
        at = from + inSegment * length;
        left -= inSegment;
        return left > 0;
    });
    return static_cast<int32_t>(std::min<int64_t>(at, INT32_MAX));
}

namespace {

// DescribeSong without its message: false when a decode ran out of memory.
bool DescribeDecoded(const SongImage& song, SongProperties& out, SongNotes* notes) {
    out = SongProperties{};
    if (notes) *notes = SongNotes{};
    const uint8_t* header = song.SongHeader();
    // The image counts header blocks only up to the sixth (then from 0
    // again); a header that arrived holds the tempo at least.
    out.hasHeader = song.HeaderBlockCount() > 0 ||
                    std::any_of(header, header + SongImage::kHeaderSize, [](uint8_t b) { return b != 0; });
    int64_t end = 0;

    DecodedTrack system, measures;
    int32_t trackEnd = 0;
    if (!song.IsTrackEmpty(kSystemTrack)) {
        if (!DecodePartTrack(song.TrackData(kSystemTrack), song.TrackSize(kSystemTrack), system.events, kSystemTrack,
                             &trackEnd))
            return false;
        end = std::max<int64_t>(end, trackEnd);
    }
    if (!song.IsTrackEmpty(kMeasureTrack)) {
        if (!DecodeMeasureTrack(song.TrackData(kMeasureTrack), song.TrackSize(kMeasureTrack), measures.events,
                                &trackEnd))
            return false;
        end = std::max<int64_t>(end, trackEnd);
    }

    // Tempo and time signature at tick 0: the tracks' own, else the header's.
    std::vector<TempoMark> tempos;
    for (int32_t i = 0; i < system.Count(); ++i) {
        const SmfEvent& e = system.At(i);
        end = std::max<int64_t>(end, e.GetTime());
        if (IsMeta(e, 0x51, 6)) tempos.push_back({e.GetTime(), TempoOf(e)});
    }
    if (tempos.empty() || tempos.front().tick != 0) tempos.insert(tempos.begin(), {0, header::Tempo(header)});
    std::vector<SignatureMark> signatures;
    for (int32_t i = 0; i < measures.Count(); ++i) {
        const SmfEvent& e = measures.At(i);
        end = std::max<int64_t>(end, e.GetTime());
        if (IsMeta(e, 0x58, 7)) signatures.push_back({e.GetTime(), SignatureOf(e)});
    }
    if (signatures.empty() || signatures.front().tick != 0)
        // Without its header blocks a song has no signature of its own: the
        // sequencer's 4/4 then, rather than the zero code's 1/4.
        signatures.insert(signatures.begin(),
                          {0, DecodeTimeSignature(out.hasHeader ? header[header::kTimeSignature] : kTimeSignature44)});
    // Of several at one tick the last holds; those at tick 0 are the song's.
    auto lastOfEachTick = [](auto& marks) {
        auto from = marks.begin();
        for (auto it = marks.begin(); it != marks.end(); ++it)
            if (std::next(it) == marks.end() || std::next(it)->tick != it->tick) *from++ = *it;
        marks.erase(from, marks.end());
    };
    lastOfEachTick(tempos);
    lastOfEachTick(signatures);
    out.tempo = tempos.front().tempo;
    out.signature = signatures.front().signature;

    for (int t = 0; t < kPartTracks; ++t) {
        if (song.IsTrackEmpty(t)) continue;
        DecodedTrack track;
        if (!DecodePartTrack(song.TrackData(t), song.TrackSize(t), track.events, t, &trackEnd)) return false;
        end = std::max<int64_t>(end, trackEnd);
        if (track.Count() > 0) out.partTracks = static_cast<uint16_t>(out.partTracks | (1u << t));
        // The decoder makes a note off for each note at its start + gate;
        // offs of one key follow their ons in order.
        std::array<std::deque<size_t>, 128> open;
        std::vector<Note>* list = notes ? &notes->tracks[static_cast<size_t>(t)] : nullptr;
        for (int32_t i = 0; i < track.Count(); ++i) {
            const SmfEvent& e = track.At(i);
            end = std::max<int64_t>(end, e.GetTime());
            const uint8_t* b = e.GetBytes();
            if (!b || e.GetLength() < 3) continue;
            const uint8_t kind = b[0] & 0xF0, key = b[1] & 0x7F;
            if (kind == 0x90) {
                ++out.notes;
                if (list) {
                    open[key].push_back(list->size());
                    list->push_back({e.GetTime(), e.GetTime(), key, b[2]});
                }
            } else if (kind == 0x80 && list && !open[key].empty()) {
                (*list)[open[key].front()].end = e.GetTime();
                open[key].pop_front();
            }
        }
    }
    out.lengthTicks = static_cast<int32_t>(std::min<int64_t>(end, INT32_MAX));
    out.measures = MeasuresIn(out.lengthTicks, signatures);
    out.tempos = std::move(tempos);
    out.signatures = std::move(signatures);
    return true;
}

} // namespace

bool DescribeSong(const SongImage& song, SongProperties& out, SongNotes* notes) {
    if (DescribeDecoded(song, out, notes)) return true;
    // The decoders fail without a message: a song that cannot be described
    // for want of memory says so here.
    platform::ShowMessage(nullptr, kMsgNotEnoughMemory);
    return false;
}

} // namespace library
