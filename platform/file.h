#pragma once
// Files as raw bytes: the small set of operations the file formats need
// (open, create, seek, read, write, size, remove), each reporting failure,
// plus ReplaceFile for writers that must never destroy an existing file.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class File {
public:
    enum class Mode { Read, Create, ReadWrite };
    File() = default;
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;

    // Read: an existing file. Create: a new empty file, truncating one that
    // exists. ReadWrite: an existing file for both.
    bool Open(const std::string& path, Mode mode);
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

private:
    int fd_ = -1;
    std::string path_;
};

// Whole-file helpers.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out);
bool RemoveFile(const std::string& path);
bool FileExists(const std::string& path);

// Writes a file by way of a temporary file in the same folder and renames it
// over the target only on Commit(), so that a failure part way never leaves a
// partial file and never destroys the file that was there. Destroying an
// uncommitted ReplaceFile removes the temporary file.
class ReplaceFile {
public:
    explicit ReplaceFile(std::string target);
    ~ReplaceFile();
    ReplaceFile(const ReplaceFile&) = delete;
    ReplaceFile& operator=(const ReplaceFile&) = delete;

    // Creates the temporary file; false (with errno kept) when the folder is
    // not writable.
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

private:
    std::string target_;
    std::string temp_;
    File file_;
    bool committed_ = false;
};

} // namespace platform
