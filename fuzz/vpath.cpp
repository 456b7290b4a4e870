// Fuzz target: the probe V-path table stream.
#include "package/vpath.h"
#include "fuzz/fuzzdata.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FUZZ_DataHome();
    VPATH_ReadFromStream(data, static_cast<int>(size));
    return 0;
}
