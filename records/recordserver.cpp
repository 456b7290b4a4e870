#include "records/recordserver.h"

#include "platform/database.h"
#include "platform/system.h"
#include "platform/utility.h"
#include "records/recordstore.h"

#include <algorithm>
#include <cstdlib>

#include <map>
#include <sys/stat.h>
#include <vector>

#ifndef TARVIK_SYSTEM_RECORDS_CONF
#define TARVIK_SYSTEM_RECORDS_CONF "/etc/tarvik/records.conf"
#endif

namespace {

constexpr std::size_t kSettingsMaxBytes = 64 * 1024;
constexpr std::size_t kForwardBatchRuns = 300;  // runs sent in one transaction (25 values each)
constexpr std::size_t kRefusedNamedMost = 10;    // refused runs named one by one in a forward's end

// The value of "key = ..." in a settings file; empty when the file or the line is missing. The
// data folder's file is read as the data folder's files are (never through a link); the system's
// may be a link, as files under /etc often are. refused, when given, says why a file that is
// there was not read.
std::string SettingInFile(const std::string& path, const std::string& key, bool dataFolder, std::string* refused = nullptr)
{
    std::string bytes;
    if (dataFolder) {
        std::string why;
        if (ReadDataFile(path.c_str(), kSettingsMaxBytes, &bytes, &why) != 0) {
            struct stat status {};
            if (refused && ::lstat(path.c_str(), &status) == 0)
                *refused = path + " " + why;
            return "";
        }
    } else {
        std::string why;
        if (const int read = ReadSystemSettingsFile(path.c_str(), kSettingsMaxBytes, &bytes, &why); read != 0) {
            if (refused && read < 0)
                *refused = path + " " + why;
            return "";
        }
    }
    std::string server;
    for (const std::string& text : SplitLines(bytes)) {
        const std::string line = Trimmed(text);
        const std::size_t equals = line.find('=');
        if (line.empty() || line[0] == '#' || equals == std::string::npos)
            continue;
        if (Trimmed(line.substr(0, equals)) == key)
            server = Trimmed(line.substr(equals + 1));
    }
    return server;
}

}  // namespace

std::string RECORDSERVER_SystemSettingsFile()
{
    const char* path = std::getenv("TARVIK_RECORDS_SYSTEM_CONF");
    return path ? path : TARVIK_SYSTEM_RECORDS_CONF;
}

std::string RECORDSERVER_ConnectionString(const std::string& dataFolder, std::string* source)
{
    auto from = [&](const std::string& where, const std::string& connection) {
        if (source)
            *source = where;
        return connection;
    };
    if (const char* variable = std::getenv(kRecordsServerVariable))
        return from(std::string("the environment variable ") + kRecordsServerVariable, Trimmed(variable));
    const std::string own = dataFolder + "/" + kRecordsSettingsFileName;
    if (std::string server = SettingInFile(own, "server", true); !server.empty())
        return from(own, server);
    const std::string system = RECORDSERVER_SystemSettingsFile();
    if (std::string server = SettingInFile(system, "server", false); !server.empty())
        return from(system, server);
    return from("", "");
}

std::string RECORDSERVER_StationName(const std::string& dataFolder)
{
    const std::string station = SettingInFile(dataFolder + "/" + kRecordsSettingsFileName, "station", true);
    return station.empty() || !IsPrintableUtf8(station) ? SYSTEM_HostName() : station;
}

std::string RECORDSERVER_StationNameRefused(const std::string& dataFolder)
{
    const std::string path = dataFolder + "/" + kRecordsSettingsFileName;
    const std::string station = SettingInFile(path, "station", true);
    if (station.empty() || IsPrintableUtf8(station))
        return "";
    return path + " names the station '" + PrintableText(station) + "', which is not UTF-8 text without control characters";
}

std::string RECORDSERVER_SettingsRefused(const std::string& dataFolder)
{
    std::string refused;
    SettingInFile(dataFolder + "/" + kRecordsSettingsFileName, "station", true, &refused);
    if (refused.empty())
        SettingInFile(RECORDSERVER_SystemSettingsFile(), "server", false, &refused);
    return refused.empty() ? RECORDSERVER_StationNameRefused(dataFolder) : refused;
}

std::string RECORDSERVER_KeepSetting(const std::string& dataFolder)
{
    const std::string own = SettingInFile(dataFolder + "/" + kRecordsSettingsFileName, "keep", true);
    return own.empty() ? SettingInFile(RECORDSERVER_SystemSettingsFile(), "keep", false) : own;
}

int RECORDSERVER_OpenStation(const std::string& dataFolder, std::string* why, int busyMilliseconds)
{
    return RECORDSTORE_OpenLocal(dataFolder + "/" + kRecordsFileName, RECORDSERVER_StationName(dataFolder), why,
                                 busyMilliseconds);
}

namespace {

std::string Lower(std::string text);

// Where the first word that may name a secret stands in text ("password", "passwd", "pwd",
// "secret", in any case); npos: none.
std::size_t SecretWordAt(const std::string& text)
{
    const std::string lower = Lower(text);
    return std::min({lower.find("pass"), lower.find("pwd"), lower.find("secret")});
}

// A keyword that may carry a secret: libpq's "password", and any a hand may have misspelt for it
// ("passwd", "pwd", "pass", "secret"): unknown keywords are refused by the server, but what they
// hold is still not to be printed.
bool IsPasswordKeyword(const std::string& keyword)
{
    return SecretWordAt(keyword) != std::string::npos;
}

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A text that does not parse shows no value at all: a URI's user part and every value after an
// '=' masked, and nothing from the first word that may name a password ("password", "passwd",
// "pwd", "secret", in any case) on.
std::string HiddenUnparsed(const std::string& connection)
{
    std::string shown = connection;
    const std::size_t scheme = shown.find("://");
    const std::size_t at = scheme == std::string::npos ? std::string::npos : shown.find('@', scheme);
    if (at != std::string::npos)
        shown = shown.substr(0, scheme + 3) + "***" + shown.substr(at);
    const std::size_t word = SecretWordAt(shown);
    const bool cut = word != std::string::npos;
    if (cut)
        shown = shown.substr(0, word);
    std::string masked;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        masked += shown[i];
        if (shown[i] != '=')
            continue;
        masked += "***";
        while (i + 1 < shown.size() && shown[i + 1] == ' ')
            ++i;
        if (i + 1 < shown.size() && shown[i + 1] == '\'') {
            for (++i; i + 1 < shown.size() && shown[i + 1] != '\''; ++i)
                if (shown[i + 1] == '\\')
                    ++i;
            ++i;
        } else {
            while (i + 1 < shown.size() && shown[i + 1] != ' ' && shown[i + 1] != '&')
                ++i;
        }
    }
    return cut ? masked + "password=***" : masked;
}

}  // namespace

std::string RECORDSERVER_Shown(const std::string& connection)
{
    std::map<std::string, std::string> pairs;
    std::vector<ConnectionValuePlace> places;
    // Shown on a terminal: what it would act on (an application_name holding an escape) is escaped.
    if (!DATABASE_ParseConnectionString(connection, &pairs, &places))
        return PrintableText(HiddenUnparsed(connection));
    std::string shown = connection;
    for (auto place = places.rbegin(); place != places.rend(); ++place)
        if (IsPasswordKeyword(place->keyword))
            shown.replace(place->begin, place->end - place->begin, "***");
    return PrintableText(shown);
}

std::string RECORDSERVER_HideSecrets(const std::string& connection, std::string text)
{
    std::map<std::string, std::string> pairs;
    std::vector<std::string> secrets;
    if (DATABASE_ParseConnectionString(connection, &pairs))
        for (const auto& [keyword, value] : pairs)
            if (IsPasswordKeyword(keyword))
                secrets.push_back(value);
    if (const char* environment = std::getenv("PGPASSWORD"))
        secrets.push_back(environment);
    for (const std::string& secret : secrets) {
        if (secret.size() < 2)
            continue;
        for (std::size_t at; (at = text.find(secret)) != std::string::npos;)
            text.replace(at, secret.size(), "***");
    }
    return text;
}

int RECORDSERVER_SilenceSeconds(const std::string& connection)
{
    long long connect = kServerConnectSeconds, statement = kServerStatementSeconds;
    std::map<std::string, std::string> pairs;
    if (DATABASE_ParseConnectionString(connection, &pairs)) {
        if (const auto given = pairs.find("connect_timeout"); given != pairs.end())
            connect = std::strtoll(given->second.c_str(), nullptr, 10);
        // "-c statement_timeout=MS" among the options; 0 (none) keeps the default.
        if (const auto options = pairs.find("options"); options != pairs.end())
            if (const std::size_t at = options->second.find("statement_timeout="); at != std::string::npos)
                if (const long long ms = std::strtoll(options->second.c_str() + at + 18, nullptr, 10); ms > 0)
                    statement = (ms + 999) / 1000;
    }
    const long long longest = std::clamp(std::max(connect, statement), 1LL, 86400LL);
    return static_cast<int>(longest) + kServerSilenceMarginSeconds;
}

std::string RECORDSERVER_Secured(const std::string& connection)
{
    std::map<std::string, std::string> pairs;
    if (!DATABASE_ParseConnectionString(connection, &pairs))
        return connection;  // refused as it is when it is opened
    const auto host = pairs.find("host");
    const bool local = !pairs.count("hostaddr") && (host == pairs.end() || host->second.empty() || host->second[0] == '/');
    if (!local && !pairs.count("sslmode"))
        pairs["sslmode"] = "verify-full";
    // Every wait on the server has an end: the connection, each statement and lock, and a link
    // that passes its handshake and then stalls.
    if (!pairs.count("connect_timeout"))
        pairs["connect_timeout"] = std::to_string(kServerConnectSeconds);
    if (!pairs.count("options"))
        pairs["options"] = "-c statement_timeout=" + std::to_string(kServerStatementSeconds * 1000) +
                           " -c lock_timeout=" + std::to_string(kServerStatementSeconds * 1000);
    if (!local && !pairs.count("tcp_user_timeout"))
        pairs["tcp_user_timeout"] = std::to_string(kServerStatementSeconds * 1000);
    if (!local && !pairs.count("keepalives_idle"))
        pairs["keepalives_idle"] = "5";
    return DATABASE_ConnectionString(pairs);
}

int RECORDSERVER_OpenServer(const std::string& connection, std::string* why)
{
    const int store = RECORDSTORE_OpenServer(RECORDSERVER_Secured(connection), why);
    if (store < 0 && why && why->find("root certificate") != std::string::npos)
        *why += " (the records server must prove who it is: name its certificate authority with "
                "sslrootcert=FILE in the connection string, or say sslmode=disable for a server on a trusted network)";
    return store;
}

SyncOutcome RECORDSERVER_Sync(const std::string& dataFolder, const std::string& connection,
                              const std::function<void()>& heard)
{
    const auto answered = [&heard] {
        if (heard)
            heard();
    };
    SyncOutcome outcome;
    std::string why;
    const int local = RECORDSERVER_OpenStation(dataFolder, &why);
    if (local < 0) {
        outcome.error = "the station's records did not open: " + why;
        return outcome;
    }
    std::vector<RunRecord> runs;
    if (RECORDSTORE_Unforwarded(local, &runs, &why) != 0) {
        outcome.error = "the station's records could not be read: " + why;
        RECORDSTORE_Close(local);
        return outcome;
    }
    outcome.pending = static_cast<int>(runs.size());
    // One program of the station forwards at a time: several runners ending together would
    // otherwise each send the same backlog.
    const int forwarding = runs.empty() ? -1 : LockFile((dataFolder + "/" + kForwardLockFileName).c_str(), 0, &why);
    if (!runs.empty() && forwarding < 0) {
        outcome.error = forwarding == LOCK_HELD ? "another program of this station is forwarding its records now"
                                                : "the forward's lock did not open: " + why;
    } else if (!runs.empty()) {
        const int server = RECORDSERVER_OpenServer(connection, &why);
        answered();
        if (server < 0) {
            outcome.error = "the records server did not answer: " + why;
        } else {
            std::vector<std::string> refused;  // "run id: the server's reason"
            bool stopped = false;
            for (std::size_t first = 0; first < runs.size() && !stopped; first += kForwardBatchRuns) {
                const std::vector<RunRecord> batch(
                    runs.begin() + static_cast<std::ptrdiff_t>(first),
                    runs.begin() + static_cast<std::ptrdiff_t>(std::min(runs.size(), first + kForwardBatchRuns)));
                std::vector<RunRecord> taken = batch;
                const int added = RECORDSTORE_AddRuns(server, batch, &why);
                answered();
                if (added != 0) {
                    // A run the server refuses holds back none of the others: one a transaction,
                    // the refused ones named and left pending. A server that no longer answers ends it.
                    taken.clear();
                    for (const RunRecord& run : batch) {
                        std::string runWhy;
                        const int one = RECORDSTORE_AddRuns(server, {run}, &runWhy);
                        answered();
                        if (one == 0) {
                            taken.push_back(run);
                        } else if (DATABASE_Exec(server, "SELECT 1", {}, nullptr, &runWhy) != 0) {
                            outcome.error = "the records server stopped answering: " + runWhy;
                            stopped = true;
                            break;
                        } else {
                            refused.push_back(run.runId + ": " + runWhy);
                        }
                    }
                }
                // The server has them: forwarding them again would only replace them.
                std::vector<std::string> ids;
                for (const RunRecord& run : taken)
                    ids.push_back(run.runId);
                outcome.forwarded += static_cast<int>(taken.size());
                outcome.pending -= static_cast<int>(taken.size());
                if (!ids.empty() && RECORDSTORE_MarkForwarded(local, ids, &why) != 0) {
                    outcome.error = "the station's records could not be marked: " + why;
                    stopped = true;
                }
            }
            if (!refused.empty() && outcome.error.empty()) {
                outcome.error = "the records server refused " + std::to_string(refused.size()) + " run" +
                                (refused.size() == 1 ? "" : "s") + " (left pending): ";
                for (std::size_t i = 0; i < refused.size() && i < kRefusedNamedMost; ++i)
                    outcome.error += (i ? "; " : "") + refused[i];
                if (refused.size() > kRefusedNamedMost)
                    outcome.error += "; and " + std::to_string(refused.size() - kRefusedNamedMost) + " more";
            }
            RECORDSTORE_Close(server);
        }
        UnlockFile(forwarding);
    }
    RECORDSTORE_Close(local);
    outcome.error = RECORDSERVER_HideSecrets(connection, outcome.error);
    return outcome;
}
