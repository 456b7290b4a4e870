// Fuzz target: the package reader over a whole data file.
#include "fuzz/fuzzdata.h"
#include "package/updatelist.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FUZZ_DataHome();
    UPDATELIST_ReadPackage(data, size);
    UPDATELIST_ClearListAndFreeMem();
    return 0;
}
