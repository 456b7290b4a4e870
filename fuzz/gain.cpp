// Fuzz target: the probe gain table stream.
#include "package/gain.h"
#include "fuzz/fuzzdata.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FUZZ_DataHome();
    GAIN_ReadFromStream(data, static_cast<int>(size));
    return 0;
}
