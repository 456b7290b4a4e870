// Where the system's signature policy lives and whose its files must be. The shipped programs take
// them from the build alone; the tests' own builds of them (TARVIK_TRUST_FOLDER_FROM_ENVIRONMENT)
// may be pointed at a folder of the test's, so that no test writes into /etc.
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

OwnershipRule TRUSTPOLICY_OwnershipRule()
{
    OwnershipRule rule;
#ifdef TARVIK_TRUST_FOLDER_FROM_ENVIRONMENT
    if (const char* owner = std::getenv("TARVIK_TEST_TRUST_OWNER"); owner && *owner)
        rule.owner = static_cast<unsigned>(std::strtoul(owner, nullptr, 10));
    if (const char* top = std::getenv("TARVIK_TEST_TRUST_TOP"); top && *top)
        rule.top = top;
#endif
    return rule;
}
