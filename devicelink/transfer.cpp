#include "devicelink/transfer.h"

#include "bulkfile/bulk_check.h"
#include "bulkfile/bulk_file.h"
#include "bulkfile/header_template.h"
#include "devicelink/link_ui.h"
#include "devicelink/device_session.h"
#include "devicelink/port_binding.h"
#include "devicelink/protocol.h"
#include "platform/clock.h"
#include "song/bulk_block.h"
#include "song/song_image.h"
#include "tosmf/song_to_smf.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

using song::BlockChecksum;
using song::BuildSongBlockMessage;
using song::BulkBlock;
using song::PackBlockData;
using song::SongImage;
using bulkfile::BuildConvertedSongHeader;
using bulkfile::BulkFile;
using bulkfile::BulkFileCheck;
using bulkfile::BulkFileWriter;
using bulkfile::BulkItem;
using bulkfile::BulkRecord;
using bulkfile::CheckBulkFile;
using bulkfile::IsOtherMakersRecord;
using bulkfile::ListEntry;
using bulkfile::LoadBulkFile;
using bulkfile::PatternEntry;
using bulkfile::PatternListArea;
using bulkfile::RecordBelongsTo;
using bulkfile::RenumberBlock;
using bulkfile::SongEntry;
using bulkfile::SongListArea;
using bulkfile::SysExBuffer;
using bulkfile::kBulkHeaderSize;
using bulkfile::kBulkRecordSize;
using bulkfile::kMaxBulkFileRecords;
using bulkfile::kMsgCantOpenFile;
using bulkfile::kMsgCouldntCreate;
using bulkfile::kPatternCount;
using bulkfile::kSongCount;
using tosmf::ConvertSongToSmfFile;

namespace devicelink {

static_assert(kMaxBulkRecords == kMaxBulkFileRecords, "a bulk file holds no more records than a backup takes");

uint64_t WireTimeMs(uint32_t length) {
    // 10 bits a byte at 31 250 baud: 320 us.
    return (static_cast<uint64_t>(length) * 32 + 99) / 100;
}

namespace {

// The pause after a message: the stated one, or the message's wire time
// when that is longer, so the output never queues up behind the line.
uint64_t PauseAfter(uint64_t stated, uint32_t length) { return std::max(stated, WireTimeMs(length)); }

// Shows the receive or send progress window for one transfer, and the
// cursors around it. It holds the transfer's cancel: the window's Cancel
// button and a signal end this transfer and nothing after it.
class ProgressScope {
public:
    ProgressScope(DeviceSession& session, ProgressWindow window, bool waitCursor)
        : ui_(session.GetLinkUi()), cancel_(session), waitCursor_(waitCursor) {
        if (waitCursor_) ui_.SetWaitCursor(true);
        ui_.OpenProgress(window);
    }
    ~ProgressScope() { Close(); }
    void Close() {
        if (closed_) return;
        closed_ = true;
        ui_.CloseProgress();
        if (waitCursor_) ui_.SetWaitCursor(false);
    }
    void SetRange(int64_t maximum) { ui_.SetRange(0, Clamp(maximum)); }
    void SetPos(int64_t position) { ui_.SetPos(Clamp(position)); }
    void SetPace(ProgressPace pace) { ui_.SetPace(pace); }

private:
    static int32_t Clamp(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }
    LinkUi& ui_;
    CancelToken cancel_;
    bool waitCursor_;
    bool closed_ = false;
};

// A message of this sequencer's bulk dump: F0 43 00 5F (maker, dump to
// device 0, model) and at least the count and address bytes. Everything
// else that arrives during a dump - another maker's messages, this maker's
// parameter changes or requests that a second program on the same ports
// puts on the line, stray bytes - is not part of the dump.
bool IsSequencerDumpMessage(const uint8_t* m, size_t length) {
    return length >= BulkBlock::kDataStart && m[0] == 0xF0 && m[1] == 0x43 && m[2] == 0x00 && m[3] == 0x5F;
}

// After a cancel, the rest of a dump the sequencer has begun is read and
// dropped until it has been silent for 3 seconds: a dump cannot be stopped,
// and leaving bulk mode before it ends would have the answer to the
// bulk-mode query wait behind the rest of it. `lastMs` is when the last
// message came (or the dump was asked for); `onMessage` runs for each
// message of the sequencer (the progress). Bounded as a receive is.
template <typename OnMessage>
void DrainDump(DeviceSession& session, uint64_t lastMs, uint32_t limit, OnMessage onMessage) {
    std::array<uint8_t, kBulkRecordSize> dropped{};
    uint32_t messages = 0;
    for (;;) {
        const int32_t n = session.ReadMessage(dropped.data(), static_cast<uint32_t>(dropped.size()));
        if (n > 0) {
            if (++messages > limit) return;
            if (IsForeignMessage(dropped.data(), static_cast<size_t>(n))) continue;
            lastMs = session.NowMs();
            onMessage();
            continue;
        }
        if (session.NowMs() - lastMs > kAnswerTimeoutMs || session.PortsGone()) return;
        session.WaitForAnswerUninterrupted(lastMs + kAnswerTimeoutMs + 1);
    }
}

// A bulk dump message of this sequencer that came damaged: its checksum
// (BlockChecksum over count, address and data) does not match, there is no
// F7 where its count says it ends, or it ends before that. Other messages,
// and one longer than a record (kept cut short), are not judged.
//   F0 43 0n 5F  count-high count-low  address (3)  data (count)  checksum  F7
bool IsDamagedDumpMessage(const uint8_t* m, size_t length) {
    if (length < BulkBlock::kDataStart || m[0] != 0xF0 || m[1] != 0x43 || (m[2] & 0xF0) != 0x00 || m[3] != 0x5F)
        return false;
    const size_t count = static_cast<size_t>(m[BulkBlock::kCountHighByte] & 0x7F) * 128 + (m[BulkBlock::kCountLowByte] & 0x7F);
    const size_t checksumAt = BulkBlock::kDataStart + count;
    if (checksumAt + 1 >= kBulkRecordSize) return false;
    if (checksumAt + 1 >= length) return true;
    return m[checksumAt] != BlockChecksum(m, BulkBlock::kCountHighByte, checksumAt - 1) || m[checksumAt + 1] != 0xF7;
}

// Blocks of each song and pattern that a dump brought, to hold against the
// lists' sizes (a list size counts the blocks an item takes).
struct ItemBlockCounts {
    std::array<int32_t, kSongCount> songs{};
    std::array<int32_t, kPatternCount> patterns{};

    void Add(const uint8_t* m, size_t length) {
        if (length <= BulkBlock::kNumberByte) return;
        const int number = m[BulkBlock::kNumberByte];
        if (RecordBelongsTo(m, length, false, number) && number < kSongCount) ++songs[number];
        else if (RecordBelongsTo(m, length, true, number) && number < kPatternCount) ++patterns[number];
    }
    // Whether every song and pattern came with as many blocks as the lists
    // the sequencer sent before the dump say it has.
    bool MatchLists(const SongListArea& songList, const PatternListArea& patternList) const {
        for (int s = 0; s < kSongCount; ++s)
            if (songs[s] != ListEntry::SizeOf(SongEntry(songList.data(), s))) return false;
        for (int p = 0; p < kPatternCount; ++p)
            if (patterns[p] != ListEntry::SizeOf(PatternEntry(patternList.data(), p))) return false;
        return true;
    }
};

// A send that could not hand a message to the port library (no slot came
// free in time, or the port failed): the transfer ends as a failed
// connection.
LinkResult SendFailed(DeviceSession& session) {
    if (session.Cancelled()) return LinkResult::Cancelled();
    if (!session.PortsGone()) return LinkResult::Error(kMsgNoIdentity);
    // A device that is gone: the same message, carried once.
    return session.ConnectionLost();
}

// The same result with its message owned by no window: a converted song's
// send has always shown its messages on their own.
LinkResult OwnedByNoWindow(const LinkResult& result) {
    return result.Message().empty() ? result : LinkResult::UnownedError(result.Message());
}

} // namespace

LinkResult DeviceSession::RunReceiveBulkFile(const std::string& path, uint32_t* otherMessages, ProgressWindow window) {
    ProgressScope progress(*this, window, true);
    std::array<uint8_t, kBulkRecordSize> record{};

    // Written beside the target and renamed over it only when complete: a
    // failed receive never destroys the file that was there.
    BulkFileWriter writer(path);
    if (!writer.Create()) {
        return LinkResult::Error(kMsgCantOpenFile);
    }
    auto fail = [&](const char* message) {
        writer.Abandon();
        return LinkResult::Error(message);
    };
    // A list request that failed: its result, its message with it, is the
    // receive's.
    auto failWith = [&](LinkResult result) {
        writer.Abandon();
        return result;
    };

    if (LinkResult listed = RequestSongList(); !listed) return failWith(listed);
    if (!writer.WriteSongList(deviceSongList.data())) return fail(kMsgCouldntCreate);
    if (LinkResult listed = RequestPatternList(); !listed) return failWith(listed);
    if (!writer.WritePatternList(devicePatternList.data())) return fail(kMsgCouldntCreate);

    // The memory in use plus 3, at most 1003.
    const int32_t total = 1003 - FreeMemory();
    progress.SetRange(total);
    progress.SetPace(ReceivedBlockPace());
    int32_t count = 0;

    ReceiveQueue& queue = GetReceiveQueue();
    const uint32_t lostBefore = queue.LostCount();
    if (!Pause(kDumpRequestPauseMs)) return failWith(LinkResult::Cancelled());
    SendToDevice(kDumpAllRequest, sizeof kDumpAllRequest, outDeviceNumber);
    deviceDoneFlag = false;
    uint64_t start = NowMs();
    uint32_t records = 0;
    uint32_t others = 0;
    bool damaged = false;
    ItemBlockCounts received;

    // There is no end-of-dump message: the dump is over when the sequencer
    // has been silent for 3 seconds after its last message. Only the
    // sequencer's dump messages become records; anything else is counted
    // and left out, and another device's messages on the same line neither
    // start the dump nor keep it going.
    for (;;) {
        if (Cancelled()) {
            // The unfinished file goes at once; the rest of the dump still
            // fills the bar while it comes.
            writer.Abandon();
            DrainDump(*this, start, kMaxBulkRecords, [&] {
                if (count < total) progress.SetPos(count++);
            });
            return LinkResult::Cancelled();
        }
        const int32_t n = ReadMessage(record.data(), static_cast<uint32_t>(record.size()));
        if (n > 0) {
            StripRealTimeBytes(record.data(), static_cast<size_t>(n));
            if (++records > kMaxBulkRecords) return fail(kMsgBulkReceiveError);
            if (IsSequencerDumpMessage(record.data(), static_cast<size_t>(n))) {
                writer.AppendRecord(record.data(), static_cast<size_t>(n)); // a failure is reported at the end
                if (IsDamagedDumpMessage(record.data(), static_cast<size_t>(n))) damaged = true;
                received.Add(record.data(), static_cast<size_t>(n));
            } else {
                ++others;
                if (IsForeignMessage(record.data(), static_cast<size_t>(n))) continue;
            }
            start = NowMs();
            if (!deviceDoneFlag) {
                // The first message puts the bar at 1.
                deviceDoneFlag = true;
                if (count < total) progress.SetPos(count++);
                progress.SetPos(count++);
            } else if (count < total) {
                progress.SetPos(count++);
            }
            continue;
        }
        if (NowMs() - start > kAnswerTimeoutMs) break;
        // The device went away: no file, and the connection message.
        if (PortsGone()) {
            writer.Abandon();
            return ConnectionLost();
        }
        WaitForAnswer(start + kAnswerTimeoutMs + 1); // a cancel is seen at the top
    }

    if (!deviceDoneFlag) return fail(kMsgBulkReceiveError);
    // Messages the queue had to drop would leave holes in the backup, and a
    // block damaged on the line one the sequencer refuses when it comes back.
    if (queue.LostCount() != lostBefore || damaged) return fail(kMsgBulkReceiveError);
    // A dump that ended early (the sequencer fell silent for the 3 seconds
    // that end a dump) or lost blocks before they reached the queue would
    // otherwise be kept as a backup that restores with songs missing.
    if (!received.MatchLists(deviceSongList, devicePatternList)) return fail(kMsgBulkReceiveError);
    if (writer.Failed() || !writer.Commit()) return fail(kMsgCouldntCreate);
    progress.SetPos(total);
    PauseUninterrupted(kFinalPauseMs);
    if (otherMessages) *otherMessages = others;
    return LinkResult::Success();
}

LinkResult DeviceSession::RunSendBulkFile(const std::string& path, SendAllProgress* sent) {
    SendAllProgress unused;
    SendAllProgress& done = sent ? *sent : unused;
    done = {};
    // Checked whole before the erase-all prelude, and sent from the very
    // bytes that were checked: a file that changed since the caller looked
    // at it cannot slip anything past the check.
    std::vector<BulkRecord> records;
    const BulkFileCheck check = CheckBulkFile(path, &records);
    if (const char* refusal = check.Refusal(nullptr)) {
        return LinkResult::Error(refusal);
    }
    const int64_t length = check.length;
    ProgressScope progress(*this, ProgressWindow::Send, false);
    progress.SetRange(length);
    progress.SetPace(SentFileBytePace());
    int64_t position = static_cast<int64_t>(kBulkHeaderSize);
    progress.SetPos(position);

    if (!SendMessage(kSendAllPrelude, sizeof kSendAllPrelude)) return SendFailed(*this);
    done.erased = true;
    if (!Pause(PauseAfter(kSendAllPreludePauseMs, sizeof kSendAllPrelude))) return LinkResult::Cancelled();

    // Every block goes out as it is stored, padding included; another
    // maker's message recorded with the dump stays behind.
    // done.recordsSent counts the file's records dealt with, in file order,
    // the ones left behind included.
    for (const BulkRecord& record : records) {
        position += static_cast<int64_t>(record.size());
        if (IsOtherMakersRecord(record)) {
            ++done.recordsSent;
            continue;
        }
        if (!SendMessage(record.data(), static_cast<uint32_t>(record.size()))) return SendFailed(*this);
        ++done.recordsSent;
        progress.SetPos(position);
        if (!Pause(PauseAfter(kBlockPauseMs, static_cast<uint32_t>(record.size())))) return LinkResult::Cancelled();
    }
    progress.SetPos(length);
    PauseUninterrupted(kFinalPauseMs);
    return LinkResult::Success();
}

LinkResult DeviceSession::RunSendBulkItem(const std::string& path, bool isPattern, int source, int destination,
                                          int* blocksSent) {
    int unused = 0;
    int& sent = blocksSent ? *blocksSent : unused;
    sent = 0;
    const int count = isPattern ? kPatternCount : kSongCount;
    if (source < 0 || source >= count || destination < 0 || destination >= count) {
        return LinkResult::Error(kMsgCantOpenFile);
    }
    // The item and the file's framing are checked before its first block,
    // and the blocks go out from the bytes that were checked.
    std::vector<BulkRecord> records;
    const BulkFileCheck check = CheckBulkFile(path, &records);
    const BulkItem item{isPattern, source};
    if (const char* refusal = check.Refusal(&item)) {
        return LinkResult::Error(refusal);
    }
    ProgressScope progress(*this, ProgressWindow::Send, false);
    const int total = ListEntry::SizeOf(isPattern ? PatternEntry(check.patternList.data(), source)
                                                  : SongEntry(check.songList.data(), source));
    progress.SetRange(total);
    progress.SetPace(SentBlockPace());

    // The blocks go back in file order, the order the device sent them in.
    for (BulkRecord record : records) {
        if (!RecordBelongsTo(record.data(), record.size(), isPattern, source)) continue;
        RenumberBlock(record.data(), destination);
        if (!SendMessage(record.data(), static_cast<uint32_t>(record.size()))) return SendFailed(*this);
        progress.SetPos(sent++);
        if (!Pause(PauseAfter(kBlockPauseMs, static_cast<uint32_t>(record.size())))) return LinkResult::Cancelled();
    }
    progress.SetPos(total);
    PauseUninterrupted(kFinalPauseMs);
    return LinkResult::Success();
}

LinkResult DeviceSession::RunSendConvertedSong(SongImage& song, int destination, int* blocksSent) {
    int unused = 0;
    int& sent = blocksSent ? *blocksSent : unused;
    sent = 0;
    if (destination < 0 || destination >= kSongCount) return LinkResult::Error();
    ProgressScope progress(*this, ProgressWindow::Send, true);

    int32_t total = SongImage::kHeaderBlocks;
    for (int t = 0; t < SongImage::kTrackCount; ++t) {
        if (!song.IsTrackEmpty(t)) total += (song.TrackSize(t) + 127) / 128;
    }
    progress.SetRange(total);
    progress.SetPace(SentBlockPace());
    progress.SetPos(0);
    int32_t position = 1;

    std::array<uint8_t, BulkBlock::kSize> block{};
    std::array<uint8_t, BulkBlock::kDataBytes> piece{};
    // One 128-byte piece of song data as one song block: packed seven bits
    // to a byte into bytes 9-155, framed and checksummed.
    auto sendPiece = [&](int track, const uint8_t* data, size_t length) {
        piece.fill(0);
        std::memcpy(piece.data(), data, length);
        PackBlockData(piece.data(), block.data() + BulkBlock::kDataStart);
        BuildSongBlockMessage(destination, track, block.data());
        if (!SendMessage(block.data(), static_cast<uint32_t>(block.size()))) return false;
        ++sent;
        if (!Pause(PauseAfter(kBlockPauseMs, static_cast<uint32_t>(block.size())))) return false;
        progress.SetPos(position++);
        return true;
    };

    for (int t = 0; t < SongImage::kTrackCount; ++t) {
        if (song.IsTrackEmpty(t)) continue;
        const uint8_t* data = song.TrackData(t);
        const size_t size = static_cast<size_t>(song.TrackSize(t));
        for (size_t offset = 0; offset < size; offset += BulkBlock::kDataBytes) {
            if (!sendPiece(t, data + offset, std::min(BulkBlock::kDataBytes, size - offset))) {
                return OwnedByNoWindow(SendFailed(*this));
            }
        }
    }

    // The header: the template with this song's tempo, time signature and
    // name (the image's own header is not sent), as five 128-byte pieces
    // and one of 14.
    SysExBuffer header = BuildConvertedSongHeader(song.Tempo(), song.TimeSigNumerator(), song.TimeSigDenominator(),
                                                  song.HasSongName() ? song.SongName() : nullptr);
    const uint8_t* headerBytes = header.Bytes();
    const size_t headerLength = header.Length();
    for (size_t offset = 0; offset < headerLength; offset += BulkBlock::kDataBytes) {
        if (!sendPiece(SongImage::kHeader, headerBytes + offset,
                       std::min(BulkBlock::kDataBytes, headerLength - offset))) {
            return OwnedByNoWindow(SendFailed(*this));
        }
    }

    progress.SetPos(total);
    PauseUninterrupted(kFinalPauseMs);
    return LinkResult::Success();
}

LinkResult DeviceSession::RunConvertSongToFile(const std::string& path, int songNumber, int32_t withAmbitHeader,
                                               platform::FileError* fileError) {
    if (songNumber < 0 || songNumber >= kSongCount) return LinkResult::Error();
    LinkUi& ui = GetLinkUi();
    ui.SetWaitCursor(true);
    // The song list promises this many blocks.
    const int32_t count = ListEntry::SizeOf(SongEntry(deviceSongList.data(), songNumber));
    {
        ProgressScope progress(*this, ProgressWindow::Receive, false);
        progress.SetRange(count);
        progress.SetPace(ReceivedBlockPace());
        std::array<uint8_t, kBulkRecordSize> buffer{};
        SongImage image;

        auto fail = [&](const char* message) {
            LinkResult result = message ? LinkResult::Error(message) : LinkResult::Cancelled();
            progress.Close();
            ui.SetWaitCursor(false);
            return result;
        };

        ReceiveQueue& queue = GetReceiveQueue();
        const uint32_t lostBefore = queue.LostCount();
        if (!Pause(kDumpRequestPauseMs)) return fail(nullptr);
        uint8_t request[sizeof kSongDumpRequest];
        std::memcpy(request, kSongDumpRequest, sizeof request);
        request[5] = static_cast<uint8_t>(songNumber);
        SendToDevice(request, sizeof request, outDeviceNumber);
        deviceDoneFlag = false;
        uint32_t received = 0;
        uint32_t others = 0;
        bool damaged = false;
        uint64_t start = NowMs();
        for (;;) {
            if (Cancelled()) {
                // The rest of the song's dump is read and dropped first.
                DrainDump(*this, start, kMaxSongBlocks, [&] { progress.SetPos(static_cast<int32_t>(++received)); });
                return fail(nullptr);
            }
            const int32_t n = ReadMessage(buffer.data(), static_cast<uint32_t>(buffer.size()));
            if (n > 0) {
                if (IsForeignMessage(buffer.data(), static_cast<size_t>(n))) continue;
                StripRealTimeBytes(buffer.data(), buffer.size());
                // Another program's message of this maker keeps the dump
                // going but is no block of the song: counted as one, it
                // could stand in for a block that was lost.
                if (!IsSequencerDumpMessage(buffer.data(), static_cast<size_t>(n))) {
                    if (++others > kMaxBulkRecords) return fail(kMsgBulkReceiveError);
                    start = NowMs();
                    continue;
                }
                deviceDoneFlag = true;
                if (IsDamagedDumpMessage(buffer.data(), static_cast<size_t>(n))) damaged = true;
                image.AddReceivedBlock(buffer.data(), static_cast<size_t>(n));
                ++received;
                if (received > kMaxSongBlocks) return fail(kMsgBulkReceiveError);
                progress.SetPos(static_cast<int32_t>(received));
                start = NowMs();
                continue;
            }
            if (NowMs() - start > kAnswerTimeoutMs) break;
            if (PortsGone()) {
                LinkResult result = ConnectionLost();
                progress.Close();
                ui.SetWaitCursor(false);
                return result;
            }
            WaitForAnswer(start + kAnswerTimeoutMs + 1); // a cancel is seen at the top
        }
        // Too few blocks, blocks the queue had to drop, or a block damaged on
        // the line: the song would be written with holes or wrong data.
        if (received == 0 || received < static_cast<uint32_t>(std::max(count, 0)) ||
            queue.LostCount() != lostBefore || damaged) {
            return fail(kMsgBulkReceiveError);
        }
        progress.SetPos(count);
        PauseUninterrupted(kFinalPauseMs);
        progress.Close();

        ui.ShowStatus(StatusWindow::Converting);
        // Written beside the target and renamed over it when complete.
        const platform::Outcome written = ConvertSongToSmfFile(image, withAmbitHeader, path, fileError);
        ui.HideStatus(StatusWindow::Converting);
        ui.SetWaitCursor(false);
        // Why a file could not be written is the conversion's message.
        return written ? LinkResult::Success() : LinkResult::UnownedError(written.Message());
    }
}

namespace {

// "1-3, 8, 10-12"
std::string NumberRanges(const std::vector<int>& numbers) {
    std::string text;
    for (size_t i = 0; i < numbers.size();) {
        size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
        if (!text.empty()) text += ", ";
        text += std::to_string(numbers[i]);
        if (j > i) text += "-" + std::to_string(numbers[j]);
        i = j + 1;
    }
    return text;
}

std::string Kind(const char* one, const std::vector<int>& numbers) {
    return std::string(one) + (numbers.size() == 1 ? " " : "s ") + NumberRanges(numbers);
}

} // namespace

std::string DescribeItems(const std::vector<int>& songs, const std::vector<int>& patterns) {
    if (songs.empty() && patterns.empty()) return "no song or pattern";
    if (patterns.empty()) return Kind("song", songs);
    if (songs.empty()) return Kind("pattern", patterns);
    return Kind("song", songs) + " and " + Kind("pattern", patterns);
}

std::string OtherMessagesNote(uint32_t count) {
    return "Left out of the bulk file: " + std::to_string(count) + (count == 1 ? " message that was" : " messages that were") +
           " not the NovoX's data (another device or program on the same MIDI connection sent " +
           (count == 1 ? "it" : "them") + " during the transfer).";
}

std::string PartialRestoreNote(const std::string& path, const SendAllProgress& sent) {
    const char* const again = "Send the bulk file again to restore the whole memory.";
    BulkFile file;
    if (LoadBulkFile(path, file) && sent.recordsSent < file.records.size()) {
        // The records went out in file order: what the first ones hold of
        // each song and pattern, against the file's lists.
        devicelink::ItemBlockCounts counts;
        for (size_t r = 0; r < sent.recordsSent; ++r) counts.Add(file.records[r].data(), file.records[r].size());
        std::vector<int> whole[2], cut[2];
        for (int kind = 0; kind < 2; ++kind) {
            const int items = kind ? kPatternCount : kSongCount;
            for (int i = 0; i < items; ++i) {
                const int size = ListEntry::SizeOf(kind ? PatternEntry(file.patternList.data(), i)
                                                        : SongEntry(file.songList.data(), i));
                if (size == 0) continue;
                const int32_t got = kind ? counts.patterns[static_cast<size_t>(i)] : counts.songs[static_cast<size_t>(i)];
                (got >= size ? whole : cut)[kind].push_back(i + 1);
            }
        }
        return "The NovoX's memory was erased and only part of the bulk file was sent. Sent whole: " +
               DescribeItems(whole[0], whole[1]) + ". Missing or incomplete: " + DescribeItems(cut[0], cut[1]) +
               ". " + again;
    }
    if (LoadBulkFile(path, file))
        return std::string("The whole bulk file was sent, but the NovoX did not confirm it: its memory may hold "
                           "only part of the file. ") + again;
    return std::string("The NovoX's memory was erased and only part of the bulk file was sent. ") + again;
}

} // namespace devicelink
