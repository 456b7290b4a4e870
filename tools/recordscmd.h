// "tarvik-updater-cli records": the update records of this station (or of the shared server with
// --server) listed newest first with filters, as a table, JSON or CSV; "--sync" forwards the
// station's records that the server does not have yet. Exit codes: 0 done, 1 the database could
// not be read or the forward is not complete, 2 bad usage or no server configured.
#pragma once

#include "platform/options.h"

// The options of records, for the runner's syntax.
std::vector<OptionSpec> RECORDSCMD_Options();
int RECORDSCMD_Run(const ProgramArguments& arguments, const ProgramSyntax& syntax);
