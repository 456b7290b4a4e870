// Fuzz target: the firmware block frame, built from any image and block number, must be read back
// by the gauge's side as the same block: its number, the count, its length, the image's size and
// its bytes, zeros behind them, the CRC good. A block outside the image builds nothing.
#include "link/blockframe.h"
#include "package/littleendian.h"
#include "sim/frames.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size - 2 > 1 << 19)
        return 0;
    const int block = LE_GetUint16(data);
    const uint8_t* image = data + 2;
    const int imageBytes = static_cast<int>(size - 2);
    BlockFrame frame;
    const int built = BLOCKFRAME_Build(image, imageBytes, block, frame);
    const int blocks = BLOCKFRAME_Count(imageBytes);
    if (built == 0) {
        if (block < blocks)
            std::abort();
        return 0;
    }
    std::vector<uint8_t> stream(frame.begin(), frame.end());
    const auto parsed = TakeFrame(stream);
    if (!parsed || parsed->command != 0x9000 || parsed->payload.size() != 10 + kFirmwareBlockBytes)
        std::abort();
    const uint8_t* payload = parsed->payload.data();
    const int length = LE_GetUint16(payload + 4);
    if (LE_GetUint16(payload) != block || LE_GetUint16(payload + 2) != blocks || length < 1 || length > kFirmwareBlockBytes ||
        static_cast<int>(LE_GetUint32(payload + 6)) != imageBytes)
        std::abort();
    const uint8_t* bytes = payload + 10;
    if (!std::equal(bytes, bytes + length, image + static_cast<std::size_t>(block) * kFirmwareBlockBytes) ||
        std::any_of(bytes + length, bytes + kFirmwareBlockBytes, [](uint8_t b) { return b != 0; }))
        std::abort();
    return 0;
}
