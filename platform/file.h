#pragma once
// Files as raw bytes: the small set of operations the file formats need
// (open, create, seek, read, write, size, remove), each reporting failure,
// plus ReplaceFile for writers that must never destroy an existing file.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Why a file operation failed: the system's error number (errno), 0 when
// nothing failed.
struct FileError {
    int code = 0;
    explicit operator bool() const { return code != 0; }
    // The system's own text for the error ("No space left on device").
    std::string Text() const;
};

class File {
public:
    // WriteExisting: a file that is there (a FIFO, a device), for writing
    // as it is - nothing is created or truncated.
    enum class Mode { Read, Create, ReadWrite, WriteExisting };
    File() = default;
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;

    // Read: an existing file. Create: a new empty file, truncating one that
    // exists. ReadWrite: an existing file for both.
    bool Open(const std::string& path, Mode mode);
    // The process's standard output, for writing (a copy of its descriptor,
    // sharing its position).
    bool OpenStandardOutput();
    bool IsOpen() const { return fd_ >= 0; }
    void Close();

    // Bytes actually read; 0 at the end of the file or on error.
    size_t Read(void* buffer, size_t count);
    // Reads exactly `count` bytes; false on a short read or error.
    bool ReadExact(void* buffer, size_t count);
    // Writes all `count` bytes; false if any could not be written.
    bool Write(const void* buffer, size_t count);
    bool Seek(int64_t offset);
    int64_t Tell() const;
    int64_t Size() const; // -1 on error
    // Forces the written data to the disk.
    bool Sync();

    const std::string& Path() const { return path_; }
    // The error of the last open, write or sync that failed.
    FileError Error() const { return error_; }
    // The open descriptor (for locks), -1 when closed.
    int Descriptor() const { return fd_; }

private:
    friend class ReplaceFile;
    bool Opened(int fd, const std::string& path);
    int fd_ = -1;
    bool pipe_ = false; // a FIFO or socket: a reader that went away must not end the program
    std::string path_;
    FileError error_;
};

// Whole-file helpers.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out);
bool RemoveFile(const std::string& path);
bool FileExists(const std::string& path);
// Whether both paths name the same file (the same inode on the same device,
// links followed). False when either cannot be examined.
bool SameFile(const std::string& a, const std::string& b);

// The output name for the standard output.
inline constexpr const char* kStandardOutputName = "-";

// What an output path leads to, symbolic links followed.
struct OutputTarget {
    enum class Kind {
        NewFile,     // nothing there yet: created
        RegularFile, // replaced as a whole
        Stream,      // a FIFO, a character device or the standard output: written directly
        Directory,   // refused
        Unsupported, // a block device or a socket: refused
        Unusable,    // the path cannot be examined (error says why)
    };
    Kind kind = Kind::Unusable;
    // The file that is written: the final target of a chain of links
    // (relative links taken from their own folder), else the path itself.
    std::string path;
    FileError error;
};
OutputTarget ResolveOutput(const std::string& path);
// Whether a ReplaceFile on `path` could be opened now: the target's folder
// writable for a file, the FIFO or device writable for a stream. False with
// the reason in *error otherwise. Nothing is created.
bool OutputWritable(const std::string& path, FileError* error = nullptr);

// Writes an output so that it appears only complete:
//   - a regular file (or a new one) goes to a temporary file in the same
//     folder that is renamed over it only on Commit(), so that a failure
//     part way never leaves a partial file and never destroys the file that
//     was there;
//   - a symbolic link is followed: its final target is replaced that way,
//     beside the target, and the link stays a link;
//   - a FIFO, a character device and "-" (the standard output) are written
//     directly - they cannot be replaced, and a write into them cannot be
//     taken back;
//   - a folder, a block device or a socket is refused.
//
// The temporary file is ".NAME.novotmp-PID-XXXXXX" (NAME the target's name,
// PID the writing process, six random characters): hidden, and never ending
// in the target's extension, so that no file dialog or folder scan takes it
// for data. It is locked (flock) for as long as it is open. Abandon, a
// failed Commit and the destructor remove it, so it survives only a
// process that is killed outright; such a left-over one is removed by the
// next ReplaceFile that opens in that folder, when it is provably ours and
// stale: its name has this form, it is a regular file of this user, its
// process no longer exists, and nobody holds its lock (a writer holds it
// from the moment the file has its name until the rename, so a file still
// being written - by a process of another PID namespace, too - is never
// taken).
class ReplaceFile {
public:
    explicit ReplaceFile(std::string target);
    ~ReplaceFile();
    ReplaceFile(const ReplaceFile&) = delete;
    ReplaceFile& operator=(const ReplaceFile&) = delete;

    // Creates the temporary file (or opens the stream); false, with Error()
    // saying why, when the folder is not writable or the target cannot be
    // written at all.
    bool Open();
    File& Stream() { return file_; }
    bool Write(const void* buffer, size_t count) { return file_.Write(buffer, count); }
    // Flushes, closes and renames into place; false (and the temporary file
    // removed) on any failure.
    bool Commit();
    // Removes the temporary file; the target stays as it was.
    void Abandon();
    const std::string& Target() const { return target_; }
    const std::string& TempPath() const { return temp_; }
    // Whether the output is written directly (a stream), without a
    // temporary file.
    bool Direct() const { return direct_; }
    // Why Open, a write or Commit failed.
    FileError Error() const { return error_ ? error_ : file_.Error(); }

    // Whether `name` has the form of this class's temporary files.
    static bool IsTemporaryName(const std::string& name);
    // Removes the provably stale temporary files of `folder` (see above);
    // the number removed.
    static int RemoveStaleTemporaries(const std::string& folder);

private:
    bool Fail(int code);
    bool CreateTemporary(const std::string& folder, const std::string& base, const std::string& target);
    std::string target_;
    std::string temp_;
    std::string resolved_; // what the rename replaces
    File file_;
    FileError error_;
    bool committed_ = false;
    bool direct_ = false;
};

} // namespace platform
