// Where the system's signature policy lives. The shipped programs take it from the build alone; the
// tests' own builds of them (TARVIK_TRUST_FOLDER_FROM_ENVIRONMENT) may be pointed at a folder of
// the test's, so that no test writes into /etc.
#include "package/trustpolicy.h"

#include <cstdlib>

std::string TRUSTPOLICY_SystemFolder()
{
#ifdef TARVIK_TRUST_FOLDER_FROM_ENVIRONMENT
    const char* folder = std::getenv("TARVIK_TEST_TRUST_FOLDER");
    if (folder && *folder)
        return folder;
#endif
    return TARVIK_SYSTEM_TRUST_FOLDER;
}
