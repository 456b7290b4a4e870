// The shared records server: where it is configured, and the forward of this station's records to
// it. The station's own database is always written first; a forward sends every ended run that the
// server does not have yet and marks it forwarded only once the server has committed it, so a
// forward cut off or repeated neither loses nor doubles a run.
#pragma once

#include "records/recordstore.h"

#include <functional>
#include <string>

constexpr const char* kRecordsFileName = "records.sqlite";
constexpr const char* kRecordsSettingsFileName = "records.conf";
constexpr const char* kRecordsServerVariable = "TARVIK_RECORDS_SERVER";
constexpr const char* kForwardLockFileName = "records-forward.lock";  // held while a forward runs

// The server's libpq connection string ("host=... dbname=... user=..."): the environment variable
// TARVIK_RECORDS_SERVER, else "server = ..." in records.conf of the data folder, else in the
// system's records.conf; empty when none names one. source, when given, says where it came from.
std::string RECORDSERVER_ConnectionString(const std::string& dataFolder, std::string* source = nullptr);
// The system's records.conf (TARVIK_RECORDS_SYSTEM_CONF names another, for tests).
std::string RECORDSERVER_SystemSettingsFile();
// The station's name in its records: "station = ..." in records.conf of the data folder, else (or
// when that is not UTF-8 text without control characters) the host name.
std::string RECORDSERVER_StationName(const std::string& dataFolder);
// Why the data folder's records.conf, which is there, was not read (a link, too large,
// unreadable) or its station's name not taken (not UTF-8 text), or the system's records.conf was
// not read (not a regular file: a FIFO there holds nobody; too large; unreadable); empty when
// they were, or are not there.
std::string RECORDSERVER_SettingsRefused(const std::string& dataFolder);
// Why records.conf's station name is not taken (not UTF-8 text without control characters: the
// records could not find it again); empty when it is, or none is given.
std::string RECORDSERVER_StationNameRefused(const std::string& dataFolder);
// How long the station keeps its runs: "keep = AGE" (30d, 12h) in records.conf of the data
// folder, else of the system; empty: for ever.
std::string RECORDSERVER_KeepSetting(const std::string& dataFolder);
// The station's own database, opened (records.sqlite in the data folder).
int RECORDSERVER_OpenStation(const std::string& dataFolder, std::string* why, int busyMilliseconds = kRecordsBusyMilliseconds);
constexpr int kServerConnectSeconds = 10;    // connect_timeout unless the string names one
constexpr int kServerStatementSeconds = 10;  // statement_timeout and lock_timeout unless options names them

// The connection string as it may be shown or logged: a password in it is hidden, in either form
// (a password keyword in any case, a URI's user part).
std::string RECORDSERVER_Shown(const std::string& connection);
// A message (a driver's or server's) with every password that the connection string or
// PGPASSWORD holds hidden.
std::string RECORDSERVER_HideSecrets(const std::string& connection, std::string text);
// The connection string as it is used, in keyword form with every value quoted as libpq reads it
// (so that no value's text can add an option): a server reached over the network must prove who
// it is by its certificate (sslmode=verify-full) unless the string says otherwise; a local socket
// needs no proof; every wait has an end (connect_timeout, statement and lock timeouts, and over the
// network tcp_user_timeout and keepalives) unless the string sets its own.
std::string RECORDSERVER_Secured(const std::string& connection);
// Opens the server's store with the connection string secured; why says how to mend a refused
// certificate.
int RECORDSERVER_OpenServer(const std::string& connection, std::string* why);

struct SyncOutcome {
    int forwarded = 0;  // runs the server has now
    int pending = 0;    // ended runs still to forward
    std::string error;  // why the forward stopped; empty when it did not
};
// The longest a forward goes without an answer of the server before its caller gives it up: the
// longer of the connection's and a statement's time-out (as the connection string names them, else
// the defaults above), with a margin. A backend that stops answering after the handshake
// (stopped, a hung disk) is bounded by nothing on the server's side.
constexpr int kServerSilenceMarginSeconds = 5;
int RECORDSERVER_SilenceSeconds(const std::string& connection);
// Forwards the ended runs of the station's database (records.sqlite in dataFolder) to the server;
// heard, when given, is told each time the server has answered (a caller's watch on its silence).
SyncOutcome RECORDSERVER_Sync(const std::string& dataFolder, const std::string& connection,
                              const std::function<void()>& heard = {});
