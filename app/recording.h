// The record of every update run: written into the station's records database (records.sqlite in
// the data folder) as "running" when the run starts and again with its outcome when it ends, then
// forwarded to the records server, when one is configured, beside the program's own work.
// Recording never stops a run: a record that cannot be written is logged ("Records::...") and the
// run goes on. Nothing here runs inside the firmware's block loop.
#pragma once

#include "records/runrecord.h"

#include <string>

// Who runs the updates: "window" or "runner".
void RECORDING_SetProgram(const char* program);
// The gauge's identifier as the operator gave it for the next run; empty: none.
void RECORDING_SetGaugeId(const std::string& gaugeId);
// Why the run was aborted when the operator did not abort it (the runner's deadline).
void RECORDING_SetAbortReason(const std::string& reason);

void RECORDING_RunStarted();
void RECORDING_ItemStarted(int position);
void RECORDING_ItemEnded(int position);
void RECORDING_RunEnded();
// The last run recorded, as written.
const RunRecord& RECORDING_LastRun();

// Waits for a forward to the server still under way (bounded by the server's connection time-out)
// and logs how it went.
void RECORDING_Close();
