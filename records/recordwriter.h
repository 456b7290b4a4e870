// The station's records written beside the run, on a thread of their own, so that a locked, slow,
// spoilt or full records file delays nothing the operator or the gauge sees. Records are written
// in the order handed in, a run's later record taking the place of one still waiting; a write the
// file refuses is first kept in the journal (records/recordjournal.h), then tried again: soon when
// another writer holds the file, less often for anything else. A file that is not a database is
// moved aside and a new one started. The writer never logs: what it has to say is taken by the
// program's own thread (RECORDWRITER_TakeNotes).
#pragma once

#include "records/runrecord.h"

#include <string>
#include <vector>

constexpr int kRecordsWriterBusyMilliseconds = 250;  // one try's wait for another writer's lock

// Hands the record to the writer for the station's database in dataFolder; returns at once.
void RECORDWRITER_Put(const std::string& dataFolder, const RunRecord& record);
// The records handed in and not yet in the database.
int RECORDWRITER_Waiting();
// Log lines of what happened since the last call ("Records::..."), oldest first.
std::vector<std::string> RECORDWRITER_TakeNotes();
// Waits up to seconds until waiting brings nothing more: every record written, or the first one
// refused by a link, FIFO or folder in the file's place. True when so.
bool RECORDWRITER_WaitSettled(double seconds);
// Called on the writer's thread whenever the waiters of RECORDWRITER_WaitSettled are woken: a
// program thread that waits for its records in its own event loop is woken with them (nullptr:
// none).
void RECORDWRITER_OnSettled(void (*wake)());
// Waits up to seconds for the records handed in to be written (as RECORDWRITER_WaitSettled), then
// ends the writer; every record left goes into the journal, for the next program that opens the
// database. The number left kept in the journal; lost, when given, gets those it could not take.
int RECORDWRITER_Finish(double seconds, int* lost = nullptr);
