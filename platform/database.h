// Databases through the run-time's SQL drivers: SQLite files and PostgreSQL servers, addressed by
// handle. Values are always bound to a statement's "?" places, never spliced into its text. A
// handle belongs to the thread that opened it. Results: 0 (or a handle > 0) on success, a
// negative DBE_ code with the driver's words in *why (one line, control characters replaced) on
// failure.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

// A value of a column or a statement: NULL, an integer or a text.
struct DbValue {
    enum Kind { Null, Integer, Text } kind = Null;
    long long integer = 0;
    std::string text;

    DbValue() = default;
    DbValue(long long value) : kind(Integer), integer(value) {}
    DbValue(int value) : kind(Integer), integer(value) {}
    DbValue(std::string value) : kind(Text), text(std::move(value)) {}
    DbValue(const char* value) : kind(Text), text(value) {}
};
using DbRow = std::vector<DbValue>;

enum class DbKind {
    SQLite,      // target: the database file
    PostgreSQL,  // target: a libpq connection string of keyword=value pairs
};

constexpr int DBE_NO_DRIVER = -1;  // the run-time has no driver for the kind
constexpr int DBE_OPEN = -2;       // the file or server could not be opened
constexpr int DBE_STATEMENT = -3;  // a statement failed
constexpr int DBE_BAD_HANDLE = -4;
constexpr int DBE_BUSY = -5;            // SQLite: another connection holds the lock (wait and try again)
constexpr int DBE_NOT_A_DATABASE = -6;  // SQLite: the file is not a database, or is damaged
constexpr int DBE_FULL = -7;            // SQLite: the disk is full

// SQLite waits up to busyMilliseconds for another writer's lock; PostgreSQL gives up connecting
// after the connection string's connect_timeout (busyMilliseconds when it names none).
// readOnly (SQLite) opens the file for reading alone.
int DATABASE_Open(DbKind kind, const std::string& target, int busyMilliseconds, std::string* why, bool readOnly = false);
void DATABASE_Close(int handle);
// Runs one statement with its values; rows, when given, receives what it returns. A statement
// without values runs unprepared, so that BEGIN, COMMIT and schema statements run on every driver.
int DATABASE_Exec(int handle, const std::string& sql, const std::vector<DbValue>& values = {}, std::vector<DbRow>* rows = nullptr,
                  std::string* why = nullptr);
// Runs a script of statements, each ended by ";" at the end of a line; "--" lines are comments.
// Runs one query and hands each row to onRow as it is read, nothing held (onRow returns false to
// stop there). SQLite rows are read through the driver's own connection with their stored bytes.
int DATABASE_Select(int handle, const std::string& sql, const std::vector<DbValue>& values,
                    const std::function<bool(const DbRow&)>& onRow, std::string* why = nullptr);
int DATABASE_ExecScript(int handle, const std::string& script, std::string* why = nullptr);

// libpq's connection string, by libpq's rules: keyword=value pairs (values bare or in single quotes
// with backslash escapes) or the URI form postgresql://user:password@host:port/dbname?keyword=value
// (percent escapes decoded); false for a text that is neither. places, when given, gets where each
// value stands in the text (its quotes included; a URI's password in its user part), in order.
struct ConnectionValuePlace {
    std::string keyword;
    std::size_t begin = 0;
    std::size_t end = 0;
};
bool DATABASE_ParseConnectionString(const std::string& text, std::map<std::string, std::string>* pairs,
                                    std::vector<ConnectionValuePlace>* places = nullptr);

// A value as a connection string takes it (quoted when it must be), and pairs as one string.
std::string DATABASE_QuotedConnectionValue(const std::string& value);
std::string DATABASE_ConnectionString(const std::map<std::string, std::string>& pairs);

// A row's column as text ("" for NULL) or as an integer (0 for NULL or a text that is none).
std::string DbText(const DbRow& row, std::size_t column);
long long DbInteger(const DbRow& row, std::size_t column);
