// One libFuzzer program per target: NOVO_FUZZ_ENTRY names the entry
// function (fuzz_targets.h) this program feeds.

#include "fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return NOVO_FUZZ_ENTRY(data, size); }
