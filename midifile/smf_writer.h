#pragma once
// Buffered output of a MIDI file onto an open platform::File. Events are a
// few bytes each, so they are gathered and written in large pieces; every
// write of the file is checked and a failure sticks: once a write has
// failed, every later Write and Flush reports false.

#include "platform/file.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace midifile {

class SmfWriter {
public:
    explicit SmfWriter(platform::File& file);
    ~SmfWriter() = default;
    SmfWriter(const SmfWriter&) = delete;
    SmfWriter& operator=(const SmfWriter&) = delete;

    bool Write(const void* bytes, size_t count);
    bool WriteU16(uint16_t value); // big-endian
    bool WriteU32(uint32_t value); // big-endian
    // Writes what is buffered to the file.
    bool Flush();
    bool Failed() const { return failed_; }

private:
    platform::File& file_;
    std::vector<uint8_t> buffer_;
    bool failed_ = false;
};

} // namespace midifile
