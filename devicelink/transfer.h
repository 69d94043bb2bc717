#pragma once
// The long exchanges: receiving the sequencer's whole memory into a bulk
// file, sending a bulk file (whole or one song or pattern of it) or a
// converted song back, and receiving one song into a MIDI file.
//
// They are operations of a DeviceSession (devicelink/device_session.h).
// All run while the sequencer is in bulk mode (EnterBulkMode before,
// LeaveBulkMode after, both the caller's), drive the send or receive
// progress window through the session's LinkUi and return a LinkResult whose
// message the caller tells. A file they write appears only complete: it is
// written to a temporary file beside the target and renamed over it on
// success, so a failed or cancelled receive leaves an existing file as it
// was.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace devicelink {

// Pause after each message of a send and at the end (program ms). A message
// that takes longer on a 31 250-baud line than the pause waits its wire time
// instead (320 us a byte), so the output never queues up behind the line.
inline constexpr uint64_t kBlockPauseMs = 60;
inline constexpr uint64_t kSendAllPreludePauseMs = 200;
inline constexpr uint64_t kFinalPauseMs = 400;
// A device that never falls silent: a bulk receive ends (and fails) after
// this many messages - the sequencer's memory holds 1000 blocks - and a song
// receive after this many blocks.
inline constexpr uint32_t kMaxBulkRecords = 2048;
inline constexpr uint32_t kMaxSongBlocks = 1024;

// "Can't open the file." and "Couldn't create the bulk file." are
// kMsgCantOpenFile and kMsgCouldntCreate of bulkfile/bulk_file.h.
inline constexpr const char* kMsgBulkReceiveError = "The bulk file cannot be properly received.";

// Wire time of `length` bytes at 31 250 baud, rounded up to whole ms.
uint64_t WireTimeMs(uint32_t length);

// ReceiveBulkFile: only the sequencer's own dump messages become records;
// how many other messages arrived meanwhile (another device's, or another
// program's on the same ports) goes to *otherMessages on success. A cancel
// removes the unfinished file at once, then reads the rest of a dump that
// has begun to its end (the sequencer cannot be stopped, and leaving bulk
// mode before that would fail), and ends cancelled without a message.
//
// SendBulkFile and SendBulkItem: both sends check the file first
// (CheckBulkFile, bulkfile/bulk_check.h): the whole file, or for one item the
// file's framing and that item's blocks. A file that fails is refused with
// "Can't open the file.", "An error found in the bulk file." or "This bulk
// file is not for NovoX." and nothing at all is sent, not even the erase-all
// prelude.
//
// SendBulkItem: source, destination: song 0-19 or pattern 0-63. The
// progress total is the item's size in the file's own list. *blocksSent:
// the blocks that went out, however it ended.
//
// SendConvertedSong: sends the song's tracks and six header blocks (the new
// song's header with the song's tempo, time signature and name) into song
// `destination`; fails when a message could not be sent or the send was
// cancelled. *blocksSent: the blocks that went out, however it ended.

// How far a whole-file send got: whether the erase-all prelude went out,
// and how many of the file's records followed it (in file order).
struct SendAllProgress {
    bool erased = false;
    size_t recordsSent = 0;
};

// What a whole-file send that erased the memory but did not end complete
// and confirmed left on the sequencer, from what was sent: the songs and
// patterns of the file that went out whole and those that did not, and how
// to recover (send the file again).
std::string PartialRestoreNote(const std::string& path, const SendAllProgress& sent);
// After a backup: `count` messages other than the sequencer's dump arrived
// and were left out of the file.
std::string OtherMessagesNote(uint32_t count);
// "songs 1-3, 8 and pattern 6" (numbers as users see them, from 1); "no
// song or pattern" for none.
std::string DescribeItems(const std::vector<int>& songs, const std::vector<int>& patterns);

// ConvertSongToFile (Convert to SMF): requests song `songNumber` (0-19),
// receives its blocks and writes them as a MIDI file at `path` (with the
// Ambit voice data header when withAmbitHeader is 1; see
// ConvertSongToSmfFile for how it is written and what a file that cannot be
// written says: that message, owned by no window, is the result's). The
// system's reason for a file that could not be written goes to *fileError.

} // namespace devicelink
