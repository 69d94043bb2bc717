#pragma once
// Helpers shared by the fuzz targets.

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzsupport {

// A file of this process in the temporary folder that holds one input at a
// time (the readers under test take paths); removed when the process ends.
class ScratchFile {
public:
    explicit ScratchFile(const std::string& name);
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    // Replaces the file's content; false when it cannot be written.
    bool Write(const uint8_t* data, size_t size);
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// Reads an input front to back; past the end every read gives 0.
class InputReader {
public:
    InputReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool AtEnd() const { return pos_ >= size_; }
    size_t Remaining() const { return AtEnd() ? 0 : size_ - pos_; }
    uint8_t Byte() { return AtEnd() ? 0 : data_[pos_++]; }
    // Up to `count` bytes; `taken` is how many there were.
    const uint8_t* Take(size_t count, size_t& taken) {
        taken = count < Remaining() ? count : Remaining();
        const uint8_t* p = data_ + pos_;
        pos_ += taken;
        return p;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

} // namespace fuzzsupport
