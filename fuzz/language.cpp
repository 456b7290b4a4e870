// Fuzz target: the language file header.
#include "fuzz/fuzzdata.h"
#include "package/languagefile.h"

#include <cstddef>
#include <cstdint>

// The reader's result is dropped: only a crash or a sanitizer report counts as a finding here.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FUZZ_DataHome();
    LanguageFileVersion version {};
    LANGUAGEFILE_GetFileVersionFromStream(data, size, &version);
    return 0;
}
