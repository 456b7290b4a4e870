// The record of every update run: written into the station's records database (records.sqlite in
// the data folder) as "running" when the run starts and again with its outcome when it ends, by
// the records' own writer (records/recordwriter.h) beside the run, then forwarded to the records
// server, when one is configured. Recording never delays a run: a record that cannot be written
// yet is kept and written once it can be, and what happened is logged ("Records::..."). Nothing
// here runs inside the firmware's block loop.
#pragma once

#include "procedures/gaugeupdatecontroller.h"
#include "records/recordserver.h"
#include "records/runrecord.h"

#include <string>
#include <vector>

// Who runs the updates: "window" or "runner".
void RECORDING_SetProgram(const char* program);
// The gauge's identifier as the operator gave it for the next run; empty: none.
void RECORDING_SetGaugeId(const std::string& gaugeId);
// Who runs the next runs and for which work order or lot, as given (empty: not said).
void RECORDING_SetOperatorAndLot(const std::string& operatorId, const std::string& lot);

void RECORDING_RunStarted();
void RECORDING_ItemStarted(int position);
void RECORDING_ItemEnded(int position);
void RECORDING_RunEnded(const RunVerdict& verdict);
// A run that a termination request ended before it could start: recorded as started and ended at
// once, aborted, with the reason given, for the port it was to use (0: none chosen yet).
void RECORDING_RunEndedBeforeItsStart(const RunVerdict& verdict, int portNumber);
// The last run recorded, as written.
const RunRecord& RECORDING_LastRun();
// Records handed to the writer and not yet in the station's database (a locked file, say).
int RECORDING_Waiting();
// What the records' writer said since the last call (already in the log): for the operator.
std::vector<std::string> RECORDING_TakeNotes();

// How long the program's end waits for its records (5 s), and then for a forward to the server
// (3 s): recordingwaits.cpp, which each program links as it is built (shipped or for the tests).
double RECORDING_FinishSeconds();
double RECORDING_ForwardBudgetSeconds();

// Waits up to RECORDING_FinishSeconds() for the records not yet written (what is left stays in the
// journal for the next program), then up to RECORDING_ForwardBudgetSeconds() for a forward to the server
// still under way (a termination request ends that wait at once), and logs how it went. False
// when the forward is still under way: the program then ends with std::_Exit after its last line,
// leaving the forward's thread behind (what it did not send stays pending).
bool RECORDING_Close();
bool RECORDING_ForwardLeftBehind();
// Forwards the station's records in folder to the server now and waits for the end (records
// --sync): Ended with its outcome; Interrupted when a termination request ended the wait;
// ServerSilent when the server answered nothing for RECORDSERVER_SilenceSeconds(connection). Either way what was not
// forwarded stays pending, and the forward's thread is left behind (the program ends with _Exit).
enum class ForwardEnd { Ended, Interrupted, ServerSilent };
ForwardEnd RECORDING_Forward(const std::string& folder, const std::string& connection, SyncOutcome* outcome);
