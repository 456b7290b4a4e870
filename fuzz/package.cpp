// Fuzz target: the package reader over a whole data file, and the signature check over the
// archive comment that travels with it. The input's last two bytes give the comment's length
// (little-endian); the comment stands before them, the data file before it. An input too short
// for its length is a data file alone, without a comment.
#include "fuzz/fuzzdata.h"
#include "package/littleendian.h"
#include "package/signature.h"
#include "package/updatelist.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FUZZ_DataHome();
    std::size_t dataSize = size;
    std::string comment;
    if (size >= 2) {
        const std::size_t length = LE_GetUint16(data + size - 2);
        if (length + 2 <= size) {
            dataSize = size - 2 - length;
            comment.assign(reinterpret_cast<const char*>(data + dataSize), length);
        }
    }
    SIGNATURE_Check(data, dataSize, comment, {FUZZ_SigningKey()});
    UPDATELIST_ReadPackage(std::string(reinterpret_cast<const char*>(data), dataSize));
    UPDATELIST_ClearListAndFreeMem();
    return 0;
}
