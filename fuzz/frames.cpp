// Fuzz target: the frame receiver, fed the gauge's frames one reception after another with an
// acknowledgement awaited.
#include "app/comport.h"
#include "fuzz/fuzzdata.h"
#include "fuzz/fuzzline.h"
#include "link/serialcmds.h"
#include "platform/rs232.h"

#include <cstddef>
#include <cstdint>

namespace {

constexpr int kFuzzPort = 1;
constexpr int kMaxReceivePasses = 100000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FUZZ_DataHome();
    FUZZLINE_Install(data, size, false);
    giPortNumber = kFuzzPort;
    SERIALCMDS_ResetLastCommand();
    SERIALCMDS_SetCommandTrigger(CMD_ACK);
    for (int pass = 0; pass < kMaxReceivePasses; ++pass) {
        SERIALCMDS_CheckForRxData(giPortNumber);
        SERIALCMDS_GetCommandTriggered();
        if (FUZZLINE_AllArrived() && GetInQLen(kFuzzPort) < kFrameHeaderBytes)
            break;
    }
    FUZZLINE_Remove();
    return 0;
}
