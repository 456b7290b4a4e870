// Fuzz target: the Intel HEX reader.
#include "fuzz/fuzzdata.h"
#include "package/firmwareimage.h"

#include <cstddef>
#include <cstdint>

namespace {

// Shared by all inputs of a process, so each read is handed the image as the previous input left
// it.
FirmwareImage gsFuzzImage;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FUZZ_DataHome();
    ReadIntelHexFile(reinterpret_cast<const char*>(data), static_cast<int>(size), &gsFuzzImage);
    return 0;
}
