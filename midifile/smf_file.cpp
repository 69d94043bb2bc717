#include "midifile/smf_file.h"

#include "midifile/smf_writer.h"

#include <climits>
#include <cstdlib>

namespace midifile {

SmfFile::SmfFile() = default;

SmfFile::~SmfFile() {
    // The lists point into the tracks' events: empty them first, then let
    // the tracks delete their events.
    systemList_.Clear();
    for (auto& list : channelLists_) list.Clear();
    DeleteTracks();
}

void SmfFile::DeleteTracks() {
    for (int32_t i = 0; i < tracks_.GetCount(); ++i) delete tracks_.At<SmfTrackChunk>(i);
    tracks_.Clear();
}

SmfChannelEventList& SmfFile::GetChannelList(int channel) {
    return channelLists_[channel < 0 ? 0 : channel > 15 ? 15 : channel];
}

bool SmfFile::Load(const std::string& name) {
    platform::File file;
    if (!file.Open(name, platform::File::Mode::Read)) return false;
    return LoadHandle(file);
}

namespace {
// A division in ticks per quarter note: positive, high bit clear. A
// negative int16 is a time-code division (frames per second and ticks per
// frame), which this system does not use.
bool IsTickDivision(int16_t division) { return division > 0; }
} // namespace


bool SmfFile::LoadHandle(platform::File& file) {
    int64_t size = file.Size();
    if (size <= 0 || !file.Seek(0)) return false;
    auto* bytes = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
    if (!bytes) return false;
    if (!file.ReadExact(bytes, static_cast<size_t>(size))) {
        std::free(bytes);
        return false;
    }
    // The times are converted to 480 ticks a quarter as the tracks are read.
    // A file cut short keeps what was read before the cut.
    readResult_ = ParseTracks(bytes, static_cast<size_t>(size), true);
    const bool parsed = readResult_ == SmfReadResult::Complete || readResult_ == SmfReadResult::Cut;
    std::free(bytes);

    if (header_.GetDivision() != kSmfDivision) {
        // Division 0 would make every time infinite, a time-code division
        // negative: such a file does not load.
        if (!IsTickDivision(header_.GetDivision())) return false;
        ConvertDivision(kSmfDivision);
    }
    if (parsed && BuildSystemList()) BuildChannelLists();
    return true;
}

bool SmfFile::Parse(const uint8_t* bytes, size_t size) {
    readResult_ = ParseTracks(bytes, size, false);
    return readResult_ == SmfReadResult::Complete;
}

SmfReadResult SmfFile::ParseTracks(const uint8_t* bytes, size_t size, bool convertDivision) {
    ByteCursor cursor(bytes, size);
    if (!header_.Read(cursor)) return SmfReadResult::NotMidi;
    // A tick division other than 480: each track converts its times while
    // it is read (what ConvertDivision would do afterwards in a second pass
    // over every event), and the header states 480 from here on.
    const int16_t fileDivision = header_.GetDivision();
    const bool convert = convertDivision && IsTickDivision(fileDivision) && fileDivision != kSmfDivision;
    if (convert) header_.SetDivision(kSmfDivision);
    // The count is taken as the unsigned number it is stored as; only the
    // chunks that are there are read.
    const int32_t count = static_cast<uint16_t>(header_.GetTrackCount());
    for (int32_t i = 0; i < count; ++i) {
        // A count past the chunks that are there ends the parse.
        if (cursor.AtEnd()) return SmfReadResult::Cut;
        auto* track = new (std::nothrow) SmfTrackChunk(static_cast<int16_t>(i));
        if (!track) return SmfReadResult::NoMemory;
        if (!tracks_.Append(track)) {
            delete track;
            return SmfReadResult::NoMemory;
        }
        if (!(convert ? track->ReadConverting(cursor, fileDivision, kSmfDivision) : track->Read(cursor)))
            return track->GetReadEnd() == SmfTrackChunk::ReadEnd::NoMemory ? SmfReadResult::NoMemory
                                                                            : SmfReadResult::Cut;
    }
    return SmfReadResult::Complete;
}

bool SmfFile::Save(const std::string& name) {
    platform::ReplaceFile out(name);
    if (!out.Open()) return false;
    if (!SaveHandle(out.Stream())) return false; // the temporary file is removed
    return out.Commit();
}

bool SmfFile::SaveHandle(platform::File& file) {
    SmfWriter out(file);
    if (!header_.Write(out)) return false;
    for (int32_t i = 0; i < tracks_.GetCount(); ++i)
        if (!tracks_.At<SmfTrackChunk>(i)->Write(out)) return false;
    return out.Flush();
}

bool SmfFile::BuildSystemList() {
    SmfTrackChunk* first = GetTrack(0);
    if (!first) {
        systemList_.Clear();
        return true;
    }
    return systemList_.Collect(*first);
}

bool SmfFile::BuildChannelLists() {
    for (int c = 0; c < 16; ++c)
        if (!BuildChannelList(c)) return false;
    return true;
}

bool SmfFile::BuildChannelList(int channel) {
    if (channel < 0 || channel > 15) return false;
    SmfChannelEventList& list = channelLists_[channel];
    list.Clear();
    if (header_.GetFormat() != 0) {
        SmfTrackChunk* track = GetTrack(channel + 1);
        return track ? list.Collect(static_cast<int16_t>(channel), *track, true) : true;
    }
    for (int32_t i = 0; i < tracks_.GetCount(); ++i) {
        SmfTrackChunk* track = GetTrack(i);
        if (track->UsesChannel(channel)) return list.Collect(static_cast<int16_t>(channel), *track, false);
    }
    return true;
}

void SmfFile::DeleteAllEvents() {
    for (int32_t i = 0; i < tracks_.GetCount(); ++i) GetTrack(i)->DeleteEvents();
    systemList_.Clear();
    for (auto& list : channelLists_) list.Clear();
}

bool SmfFile::ConvertDivision(int16_t newDivision) {
    int16_t oldDivision = header_.GetDivision();
    if (!IsTickDivision(oldDivision) || !IsTickDivision(newDivision)) return false;
    const double ratio = static_cast<double>(newDivision) / static_cast<double>(oldDivision);
    header_.SetDivision(newDivision);
    for (int32_t t = 0; t < tracks_.GetCount(); ++t) {
        SmfTrackChunk* track = GetTrack(t);
        for (int32_t i = 0; i < track->GetEventCount(); ++i) {
            SmfEvent* e = track->GetEventAt(i);
            double scaled = static_cast<double>(e->GetTime()) * ratio;
            // Truncated toward zero; a time that would not fit stays at the end of the range.
            e->SetTime(scaled >= static_cast<double>(INT32_MAX) ? INT32_MAX : scaled <= 0 ? 0 : static_cast<int32_t>(scaled));
        }
        track->RecomputeDeltas(-1);
    }
    return true;
}

// ------------------------------------------------------------------ merges

namespace {
constexpr int kMaxMergeInputs = 20;

bool Merge(ItemArray* const* inputs, int k, ItemArray& output) {
    int32_t remaining[kMaxMergeInputs];
    int32_t position[kMaxMergeInputs];
    int32_t head[kMaxMergeInputs]; // time of each input's current event
    for (int i = 0; i < k; ++i) {
        remaining[i] = inputs[i]->GetCount();
        position[i] = 0;
        head[i] = remaining[i] > 0 ? inputs[i]->At<SmfEvent>(0)->GetTime() : 0;
    }
    output.Clear();
    for (;;) {
        // The earliest current event; the lowest input wins a tie. Any time
        // can be picked, the largest int32 included. The runner-up bounds
        // the run that the winner may then give without another look at
        // the others.
        int best = -1, next = -1;
        for (int i = 0; i < k; ++i) {
            if (remaining[i] <= 0) continue;
            if (best < 0 || head[i] < head[best]) {
                next = best;
                best = i;
            } else if (next < 0 || head[i] < head[next]) {
                next = i;
            }
        }
        if (best < 0) break;
        ItemArray& from = *inputs[best];
        do {
            if (!output.Append(from.GetAt(position[best]))) {
                output.Clear();
                return false;
            }
            --remaining[best];
            ++position[best];
            if (remaining[best] == 0) break;
            head[best] = from.At<SmfEvent>(position[best])->GetTime();
            // Still first: earlier than the runner-up, or as early and a
            // lower input.
        } while (next < 0 || head[best] < head[next] || (head[best] == head[next] && best < next));
    }
    for (int i = 0; i < k; ++i) inputs[i]->Clear();
    return true;
}

} // namespace

bool MergeEventArrays(ItemArray* arrays, int n, ItemArray& output) {
    ItemArray* inputs[kMaxMergeInputs];
    int k = n < 0 ? 0 : n > kMaxMergeInputs ? kMaxMergeInputs : n;
    if (k > 0 && !arrays) return false;
    for (int i = 0; i < k; ++i) inputs[i] = &arrays[i];
    return Merge(inputs, k, output);
}

bool MergeArrayList(ItemArray& list, ItemArray& output) {
    ItemArray* inputs[kMaxMergeInputs];
    int k = 0;
    for (int32_t i = 0; i < list.GetCount() && k < kMaxMergeInputs; ++i) {
        auto* array = list.At<ItemArray>(i);
        if (array) inputs[k++] = array;
    }
    return Merge(inputs, k, output);
}

bool MergeTwo(ItemArray& first, ItemArray& second, ItemArray& output) {
    ItemArray pair(128);
    if (!pair.Append(&first) || !pair.Append(&second)) return false;
    return MergeArrayList(pair, output);
}

} // namespace midifile
