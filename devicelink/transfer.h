#pragma once
// The long exchanges: receiving the sequencer's whole memory into a bulk
// file, sending a bulk file (whole or one song or pattern of it) or a
// converted song back, and receiving one song into a MIDI file.
//
// All run while the sequencer is in bulk mode (EnterBulkMode before,
// LeaveBulkMode after, both the caller's), show their own messages, drive
// the send or receive progress window through the LinkUi seam and return 1
// on success, 0 otherwise. A file they write appears only complete: it is
// written to a temporary file beside the target and renamed over it on
// success, so a failed or cancelled receive leaves an existing file as it
// was.

#include <cstdint>
#include <string>

class SongImage;
namespace platform {
struct FileError;
}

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
// kMsgCantOpenFile and kMsgCouldntCreate of devicelink/bulk_file.h.
inline constexpr const char* kMsgBulkReceiveError = "The bulk file cannot be properly received.";

// Wire time of `length` bytes at 31 250 baud, rounded up to whole ms.
uint64_t WireTimeMs(uint32_t length);

int ReceiveBulkFile(const void* owner, const std::string& path);
int SendBulkFile(const void* owner, const std::string& path);
// source, destination: song 0-19 or pattern 0-63. The sizes come from
// fileSongList / filePatternList, so ReadBulkFileLists must have read this
// file before.
int SendBulkItem(const void* owner, const std::string& path, bool isPattern, int source, int destination);
// Sends the song's tracks and six header blocks into song `destination`.
// 1 sent, 0 when a message could not be sent or the send was cancelled.
// Leaves songHeaderTemplate holding the song's tempo, time signature and
// name.
int SendConvertedSong(SongImage& song, int destination);
// Convert to SMF: requests song `songNumber` (0-19), receives its blocks and
// writes them as a MIDI file at `path` (with the Ambit voice data header
// when addAmbitHeader is set; see ConvertSongToSmfFile for how it is
// written and what a file that cannot be written says). The system's reason
// for a file that could not be written goes to *fileError.
int ConvertSongToFile(const void* owner, const std::string& path, int songNumber,
                      platform::FileError* fileError = nullptr);
