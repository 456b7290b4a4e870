// The stable code of every cause a run can end with or a package can be refused for: what a test
// executive matches, while the words beside it may be reworded. A code never changes meaning; a new
// cause gets a new code. The codes and their meanings are listed in the runner's manual page and
// in the JSON schemas, which a test holds to this table.
#pragma once

#include <cstddef>

enum class Cause {
    None,  // a run that passed: code ""
    // A run that failed, by what the gauge did or did not do.
    GaugeGone,
    NoBootloader,
    BootloaderMissed,
    NoAnswer,
    ItemRefused,
    AnswerMalformed,
    BlockDeadline,
    BlockRefused,
    UpdateIncomplete,
    FirmwareSilent,
    PortReopen,
    LineError,
    // A run that was aborted, by whom or what.
    Operator,
    Signal,
    Deadline,
    // A package refused before anything was sent.
    PackageInvalid,
    DataFolderBusy,
    ItemsRejected,
    PackageChanged,
    SignatureMissing,
    SignatureInvalid,
    SignatureUntrusted,
    SignatureRevoked,
    BelowFloor,
    PolicyUnusable,
    Count
};

// "gauge-gone", "no-bootloader", ...; "" for Cause::None.
const char* CAUSE_Code(Cause cause);
// What the code means, in a sentence.
const char* CAUSE_Meaning(Cause cause);
// The cause of a code ("" gives None); false for a code that is not one of these.
bool CAUSE_FromCode(const char* code, Cause* cause);
