// Fuzz target: the bootloader dialogue: its lines and its answers to a firmware of three
// blocks, a chunk of input for each write of the tool.
#include "fuzz/fuzzdata.h"
#include "fuzz/fuzzline.h"
#include "package/firmwareimage.h"
#include "procedures/firmwareupdate.h"

#include <cstddef>
#include <cstdint>

namespace {

constexpr int kFuzzPort = 1;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FUZZ_DataHome();
    RunState run(kFuzzPort);
    FUZZLINE_Install(data, size, true, &run);
    gsFirmwareImage.iByteSize = 2 * kFirmwareBlockBytes + 1;
    FIRMWAREUPDATE_UpdateGauge(run, gsFirmwareImage);
    FUZZLINE_Remove();
    return 0;
}
