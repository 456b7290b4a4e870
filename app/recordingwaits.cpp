// How long the program's end waits for its records and then for their forward. The shipped
// programs wait what is written here; the tests' own builds of them
// (TARVIK_RECORDING_WAITS_FROM_ENVIRONMENT) may be given shorter waits, so that a test of what
// happens when a wait runs out does not spend the whole of it.
#include "app/recording.h"

#include <cerrno>
#include <cstdlib>

namespace {

constexpr double kRecordsFinishSeconds = 5.0;
constexpr double kForwardBudgetSeconds = 3.0;

[[maybe_unused]] double FromEnvironment(const char* name, double otherwise)
{
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0')
        return otherwise;
    char* end = nullptr;
    errno = 0;
    const double seconds = std::strtod(text, &end);
    return errno == 0 && *end == '\0' && seconds > 0 && seconds <= otherwise ? seconds : otherwise;
}

}  // namespace

double RECORDING_FinishSeconds()
{
#ifdef TARVIK_RECORDING_WAITS_FROM_ENVIRONMENT
    return FromEnvironment("TARVIK_TEST_RECORDS_FINISH_SECONDS", kRecordsFinishSeconds);
#else
    return kRecordsFinishSeconds;
#endif
}

double RECORDING_ForwardBudgetSeconds()
{
#ifdef TARVIK_RECORDING_WAITS_FROM_ENVIRONMENT
    return FromEnvironment("TARVIK_TEST_FORWARD_BUDGET_SECONDS", kForwardBudgetSeconds);
#else
    return kForwardBudgetSeconds;
#endif
}
