// libFuzzer target: see fuzz/entries.h, kmx::fuzz::expand.
#include "fuzz/entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kmx::fuzz::expand(data, size);
    return 0;
}
