#pragma once
// The fuzz targets' entry functions. Each takes one input, exercises one
// reader or decoder on it, and checks what must hold for every input; a
// failed check calls FuzzFail. The libFuzzer programs (built with
// NOVO_FUZZ) call one entry each; test_fuzz_replay calls them on every
// committed seed and regression input.
//
//   target          what an input is
//   smf             a MIDI file (the reader's own target, in tests/midifile)
//   smf_to_song     a MIDI file, loaded from disk and converted to a song
//   song_to_smf     flags, then track and header pieces of a song image
//   song_blocks     blocks of any length handed to a song image
//   bulk_file       a .BLK file
//   receive_queue   MIDI input bytes split into callbacks, with reads between
//   sim_input       a fault list, then bytes sent to the simulator

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int NovoFuzzSmf(const uint8_t* data, size_t size);
int FuzzSmfToSong(const uint8_t* data, size_t size);
int FuzzSongToSmf(const uint8_t* data, size_t size);
int FuzzSongBlocks(const uint8_t* data, size_t size);
int FuzzBulkFile(const uint8_t* data, size_t size);
int FuzzReceiveQueue(const uint8_t* data, size_t size);
int FuzzSimInput(const uint8_t* data, size_t size);

struct FuzzTarget {
    const char* name; // folder under corpus/ and regressions/
    int (*entry)(const uint8_t*, size_t);
};
const std::vector<FuzzTarget>& FuzzTargets();

// A failed check. While fuzzing it prints `what` and aborts, so libFuzzer
// keeps the input; the replay test makes it throw FuzzFailure instead, so
// one bad input fails its case and names its file.
struct FuzzFailure {
    std::string what;
};
[[noreturn]] void FuzzFail(const std::string& what);
void SetFuzzFailThrows(bool throws);

#define FUZZ_CHECK(condition)                                                                   \
    do {                                                                                        \
        if (!(condition)) FuzzFail(std::string(__FILE__ ":") + std::to_string(__LINE__) + ": " #condition); \
    } while (0)
