/*
 * Ties each cause of a run's end to a short code for programs and a sentence for people. One
 * constant table serves both directions: a cause is looked up by using its number as the index, a
 * code by searching the rows in order. Checks at compile time keep the table complete and in the
 * enumeration's order, which the indexing relies on.
 */
#include "process/causecode.h"

#include <cstring>
#include <iterator>

namespace {

struct CauseEntry {
    Cause cause;
    // Matched byte for byte by CAUSE_FromCode, so changing one makes codes stored earlier
    // unreadable. Each must differ from the others, as the first match wins.
    const char* code;
    const char* meaning;
};

// A new cause needs its row at the same place here as in the enumeration. The size is left to the
// compiler, so that the check below can compare it with the enumeration.
constexpr CauseEntry kCauses[] = {
    {Cause::None, "", "the run passed"},
    {Cause::GaugeGone, "gauge-gone", "the gauge's line went away during the run (its cable or its power)"},
    {Cause::NoBootloader, "no-bootloader",
     "the run's time limit passed before the gauge's bootloader answered (the gauge was not switched on, or is on another port)"},
    {Cause::BootloaderMissed, "bootloader-missed",
     "the run's time limit passed while the gauge ran its firmware: its bootloader had started it before the update "
     "could catch it (switch the gauge off and on again)"},
    {Cause::NoAnswer, "no-answer", "the gauge's application did not answer an item, every attempt spent"},
    {Cause::ItemRefused, "item-refused", "the gauge refused an item until its attempts were spent"},
    {Cause::AnswerMalformed, "answer-malformed", "an answer of the gauge broke off or did not parse"},
    {Cause::BlockDeadline, "block-deadline", "the gauge did not answer a firmware block in time, every resend spent"},
    {Cause::BlockRefused, "block-refused", "the gauge refused a firmware block four times"},
    {Cause::UpdateIncomplete, "update-incomplete", "the gauge took every block but did not report the update complete"},
    {Cause::FirmwareSilent, "firmware-silent", "the new firmware did not start: it never spoke after its transfer"},
    {Cause::PortReopen, "port-reopen", "the gauge's port could not be opened again at the next line settings"},
    {Cause::LineError, "line-error", "the serial line failed while an item was sent"},
    {Cause::Operator, "operator", "the operator aborted the run (Abort, or Ctrl-C)"},
    {Cause::Signal, "signal", "a termination request (SIGTERM, SIGHUP) ended the run, or the program before it"},
    {Cause::Deadline, "deadline", "the run's time limit (--timeout) passed"},
    {Cause::PackageInvalid, "package-invalid", "the package could not be read, or an item in it is damaged"},
    {Cause::DataFolderBusy, "data-folder-busy",
     "another program held the data folder (its package lock) through the 60 s a load waits for it"},
    {Cause::ItemsRejected, "items-rejected", "the package holds no items that can be sent, or some were rejected"},
    {Cause::PackageChanged, "package-changed", "the package is not the one asked for: its SHA-256 is another"},
    {Cause::SignatureMissing, "signature-missing", "the package is unsigned, and this station accepts signed packages only"},
    {Cause::SignatureInvalid, "signature-invalid", "the package's signature is damaged, or made for another file"},
    {Cause::SignatureUntrusted, "signature-untrusted", "the package is signed by a key this station does not trust"},
    {Cause::SignatureRevoked, "signature-revoked", "the package, or the key that signed it, is revoked on this station"},
    {Cause::BelowFloor, "below-floor", "the package is older than this station's release floor allows"},
    {Cause::PolicyUnusable, "policy-unusable", "this station's signature policy cannot be used, and refuses every package"},
};
// Relies on Cause::Count standing last in the enumeration, where its value is the number of
// causes. A cause added without a row stops the build here.
static_assert(std::size(kCauses) == static_cast<std::size_t>(Cause::Count));

// Catches what the size check cannot: if the rows of GaugeGone and NoBootloader changed places,
// the size would still fit, but row 1 would hold the wrong cause and the result would be false.
constexpr bool InOrder()
{
    for (std::size_t i = 0; i < std::size(kCauses); ++i)
        if (kCauses[i].cause != static_cast<Cause>(i))
            return false;
    return true;
}
static_assert(InOrder(), "the table is indexed by the cause");

// A value outside the table gets the row of Cause::None instead of a read past the end. A negative
// one is covered too, as it turns into a huge unsigned index.
const CauseEntry& Entry(Cause cause)
{
    const auto index = static_cast<std::size_t>(cause);
    return kCauses[index < std::size(kCauses) ? index : 0];
}

}  // namespace

// Points to a string literal, valid for the whole program and not to be freed; the same goes for
// CAUSE_Meaning.
const char* CAUSE_Code(Cause cause)
{
    return Entry(cause).code;
}

const char* CAUSE_Meaning(Cause cause)
{
    return Entry(cause).meaning;
}

// The code must not be null. It has to match in full and in case: "no-answer" gives
// Cause::NoAnswer, "No-Answer" gives false. On false, *cause keeps its earlier value, so the
// caller must test the result first.
bool CAUSE_FromCode(const char* code, Cause* cause)
{
    for (const CauseEntry& entry : kCauses)
        if (std::strcmp(entry.code, code) == 0) {
            *cause = entry.cause;
            return true;
        }
    return false;
}
