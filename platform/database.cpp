#include "platform/database.h"

#include "platform/utility.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QUrl>

#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>
#include <cstring>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

namespace {

std::mutex gHandlesLock;
std::map<int, QString> gConnections;  // handle: the run-time's connection name
std::atomic<int> giNextHandle {1};

QString ConnectionOf(int handle)
{
    std::lock_guard<std::mutex> lock(gHandlesLock);
    auto it = gConnections.find(handle);
    return it == gConnections.end() ? QString() : it->second;
}

int Fail(int code, const QString& words, std::string* why)
{
    if (why) {
        // A driver's or server's words are one line: a text of several could not forge log lines.
        *why = PrintableText(words.trimmed().toStdString());
    }
    return code;
}

// SQLite's result code behind a failure: the file locked by another writer, a file that is not
// (or no longer) a database, and a full disk are told apart from the rest (code).
int SQLiteFailure(int native, int code)
{
    switch (native & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return DBE_BUSY;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        return DBE_NOT_A_DATABASE;
    case SQLITE_FULL:
        return DBE_FULL;
    default:
        return code;
    }
}

int Classified(int code, const QSqlError& error, bool sqlite)
{
    bool number = false;
    const int native = error.nativeErrorCode().toInt(&number);
    return sqlite && number ? SQLiteFailure(native, code) : code;
}

bool ConfigurePostgreSQL(QSqlDatabase& database, const std::string& target, int busyMilliseconds)
{
    std::map<std::string, std::string> pairs;
    if (!DATABASE_ParseConnectionString(target, &pairs))
        return false;
    if (!pairs.count("connect_timeout"))
        pairs["connect_timeout"] = std::to_string(std::max(1, (busyMilliseconds + 999) / 1000));
    QStringList options;
    for (const auto& [keyword, value] : pairs) {
        const QString text = QString::fromStdString(value);
        if (keyword == "host")
            database.setHostName(text);
        else if (keyword == "port")
            database.setPort(std::atoi(value.c_str()));
        else if (keyword == "dbname")
            database.setDatabaseName(text);
        else if (keyword == "user")
            database.setUserName(text);
        else if (keyword == "password")
            database.setPassword(text);
        else if (value.find(';') != std::string::npos)
            return false;  // the driver takes ';' between options: such a value cannot reach libpq whole
        else
            options << QString::fromStdString(keyword + "=" + DATABASE_QuotedConnectionValue(value));
    }
    database.setConnectOptions(options.join(';'));
    return true;
}

QVariant ToVariant(const DbValue& value)
{
    switch (value.kind) {
    case DbValue::Integer:
        return QVariant(static_cast<qlonglong>(value.integer));
    case DbValue::Text:
        return QVariant(QString::fromStdString(value.text));
    default:
        return QVariant();
    }
}

DbValue FromVariant(const QVariant& value)
{
    if (value.isNull())
        return DbValue {};
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
        return static_cast<long long>(value.toLongLong());
    default:
        return value.toString().toStdString();
    }
}

}  // namespace

int DATABASE_Open(DbKind kind, const std::string& target, int busyMilliseconds, std::string* why, bool readOnly)
{
    const char* driver = kind == DbKind::SQLite ? "QSQLITE" : "QPSQL";
    if (!QSqlDatabase::isDriverAvailable(driver))
        return Fail(DBE_NO_DRIVER, QString("the run-time has no %1 driver").arg(driver), why);
    const int handle = giNextHandle++;
    const QString name = QString("tarvik-db-%1").arg(handle);
    bool opened = false;
    int openCode = DBE_OPEN;
    QString words;
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(driver, name);
        if (kind == DbKind::SQLite) {
            // A file that cannot be written cannot hold SQLite's locks either: it is read as a file
            // that does not change (a copy, a read-only mount).
            database.setDatabaseName(readOnly ? "file:" + QString(QUrl::toPercentEncoding(QString::fromStdString(target), "/")) +
                                                    "?immutable=1"
                                              : QString::fromStdString(target));
            database.setConnectOptions(QString("QSQLITE_BUSY_TIMEOUT=%1").arg(busyMilliseconds) +
                                       (readOnly ? ";QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI" : ""));
            opened = database.open();
        } else if (ConfigurePostgreSQL(database, target, busyMilliseconds)) {
            // The server's notices ("already exists, skipping") are no news to the operator.
            opened = database.open() && QSqlQuery(database).exec("SET client_min_messages TO warning");
        } else {
            database.setDatabaseName(QString());
        }
        words = opened ? QString() : database.lastError().text();
        if (!opened)
            openCode = Classified(DBE_OPEN, database.lastError(), kind == DbKind::SQLite);
        if (words.trimmed().isEmpty() && !opened)
            words = "not a connection string of keyword=value pairs";
    }
    if (!opened) {
        QSqlDatabase::removeDatabase(name);
        return Fail(openCode, words, why);
    }
    std::lock_guard<std::mutex> lock(gHandlesLock);
    gConnections[handle] = name;
    return handle;
}

void DATABASE_Close(int handle)
{
    QString name;
    {
        std::lock_guard<std::mutex> lock(gHandlesLock);
        auto it = gConnections.find(handle);
        if (it == gConnections.end())
            return;
        name = it->second;
        gConnections.erase(it);
    }
    QSqlDatabase::database(name, false).close();
    QSqlDatabase::removeDatabase(name);
}

namespace {

// The SQLite connection behind a QSQLITE database: the driver's own handle, through which rows are
// read with their stored texts as they are (the run-time's QVariant and UTF-16 copies of each value
// cost several times SQLite's own reading over many rows). Null for any other driver.
sqlite3* NativeSQLite(const QSqlDatabase& database)
{
    const QVariant handle = database.driver()->handle();
    if (!handle.isValid() || std::strcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
}

// A statement without values runs unprepared, so that BEGIN, COMMIT and schema statements run on
// every driver.
bool Executed(QSqlQuery& query, const std::string& sql, const std::vector<DbValue>& values)
{
    if (values.empty())
        return query.exec(QString::fromStdString(sql));
    if (!query.prepare(QString::fromStdString(sql)))
        return false;
    for (const DbValue& value : values)
        query.addBindValue(ToVariant(value));
    return query.exec();
}

int NativeFailure(sqlite3* db, int code, std::string* why)
{
    return Fail(SQLiteFailure(code, DBE_STATEMENT), QString::fromUtf8(sqlite3_errmsg(db)), why);
}

int NativeSelect(sqlite3* db, const std::string& sql, const std::vector<DbValue>& values,
                 const std::function<bool(const DbRow&)>& onRow, std::string* why)
{
    sqlite3_stmt* statement = nullptr;
    if (int code = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr); code != SQLITE_OK)
        return NativeFailure(db, code, why);
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> owned(statement, sqlite3_finalize);
    if (static_cast<std::size_t>(sqlite3_bind_parameter_count(statement)) != values.size())
        return Fail(DBE_STATEMENT, "the statement's places and its values differ in number", why);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const DbValue& value = values[i];
        const int place = static_cast<int>(i) + 1;
        const int code = value.kind == DbValue::Integer ? sqlite3_bind_int64(statement, place, value.integer)
                         : value.kind == DbValue::Text  ? sqlite3_bind_text(statement, place, value.text.data(),
                                                                            static_cast<int>(value.text.size()), SQLITE_STATIC)
                                                        : sqlite3_bind_null(statement, place);
        if (code != SQLITE_OK)
            return NativeFailure(db, code, why);
    }
    const int columns = sqlite3_column_count(statement);
    DbRow row(static_cast<std::size_t>(columns));
    for (;;) {
        const int code = sqlite3_step(statement);
        if (code == SQLITE_DONE)
            return 0;
        if (code != SQLITE_ROW)
            return NativeFailure(db, code, why);
        for (int column = 0; column < columns; ++column) {
            DbValue& value = row[static_cast<std::size_t>(column)];
            switch (sqlite3_column_type(statement, column)) {
            case SQLITE_NULL:
                value = DbValue {};
                break;
            case SQLITE_INTEGER:
                value = DbValue(static_cast<long long>(sqlite3_column_int64(statement, column)));
                break;
            default: {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
                value.kind = DbValue::Text;
                value.integer = 0;
                value.text.assign(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
            }
            }
        }
        if (!onRow(row))
            return 0;
    }
}

}  // namespace

int DATABASE_Exec(int handle, const std::string& sql, const std::vector<DbValue>& values, std::vector<DbRow>* rows,
                  std::string* why)
{
    if (rows) {
        rows->clear();
        return DATABASE_Select(
            handle, sql, values,
            [rows](const DbRow& row) {
                rows->push_back(row);
                return true;
            },
            why);
    }
    const QString name = ConnectionOf(handle);
    if (name.isEmpty())
        return Fail(DBE_BAD_HANDLE, "no such database handle", why);
    QSqlDatabase database = QSqlDatabase::database(name, false);
    QSqlQuery query(database);
    if (!Executed(query, sql, values))
        return Fail(Classified(DBE_STATEMENT, query.lastError(), database.driverName() == "QSQLITE"), query.lastError().text(),
                    why);
    return 0;
}

int DATABASE_Select(int handle, const std::string& sql, const std::vector<DbValue>& values,
                    const std::function<bool(const DbRow&)>& onRow, std::string* why)
{
    const QString name = ConnectionOf(handle);
    if (name.isEmpty())
        return Fail(DBE_BAD_HANDLE, "no such database handle", why);
    QSqlDatabase database = QSqlDatabase::database(name, false);
    if (sqlite3* db = NativeSQLite(database))
        return NativeSelect(db, sql, values, onRow, why);
    QSqlQuery query(database);
    query.setForwardOnly(true);
    if (!Executed(query, sql, values))
        return Fail(Classified(DBE_STATEMENT, query.lastError(), database.driverName() == "QSQLITE"), query.lastError().text(),
                    why);
    const int columns = query.record().count();
    DbRow row(static_cast<std::size_t>(columns));
    while (query.next()) {
        for (int column = 0; column < columns; ++column)
            row[static_cast<std::size_t>(column)] = FromVariant(query.value(column));
        if (!onRow(row))
            return 0;
    }
    return 0;
}

int DATABASE_ExecScript(int handle, const std::string& script, std::string* why)
{
    std::string statement;
    for (const std::string& line : SplitLines(script)) {
        std::size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line.compare(first, 2, "--") == 0)
            continue;
        statement += line + "\n";
        std::size_t last = line.find_last_not_of(" \t\r");
        if (line[last] != ';')
            continue;
        if (int result = DATABASE_Exec(handle, statement, {}, nullptr, why); result != 0)
            return result;
        statement.clear();
    }
    return 0;
}

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A URI part with its %XX escapes decoded; false for a broken escape.
bool Decoded(const std::string& text, std::string* out)
{
    out->clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            *out += text[i];
            continue;
        }
        if (i + 2 >= text.size() || HexDigit(text[i + 1]) < 0 || HexDigit(text[i + 2]) < 0)
            return false;
        *out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
        i += 2;
    }
    return true;
}

// libpq's URI form: postgresql://[user[:password]@][host][:port][/dbname][?keyword=value&...].
bool ParseUri(const std::string& text, std::size_t schemeLength, std::map<std::string, std::string>* pairs,
              std::vector<ConnectionValuePlace>* places)
{
    std::size_t at = schemeLength;
    const std::size_t authorityEnd = std::min(text.find('/', at), text.find('?', at));
    const std::size_t end = authorityEnd == std::string::npos ? text.size() : authorityEnd;
    const std::size_t userEnd = text.rfind('@', end == 0 ? 0 : end - 1);
    std::string value;
    if (userEnd != std::string::npos && userEnd >= at) {
        const std::size_t colon = text.find(':', at);
        const std::size_t nameEnd = colon != std::string::npos && colon < userEnd ? colon : userEnd;
        if (!Decoded(text.substr(at, nameEnd - at), &value))
            return false;
        if (!value.empty())
            (*pairs)["user"] = value;
        if (nameEnd == colon) {
            if (!Decoded(text.substr(colon + 1, userEnd - colon - 1), &value))
                return false;
            (*pairs)["password"] = value;
            if (places)
                places->push_back({"password", colon + 1, userEnd});
        }
        at = userEnd + 1;
    }
    std::string host = text.substr(at, end - at);
    if (!host.empty() && host[0] == '[') {  // an IPv6 address in brackets
        const std::size_t close = host.find(']');
        if (close == std::string::npos)
            return false;
        const std::string rest = host.substr(close + 1);
        if (!rest.empty() && (rest[0] != ':' || !Decoded(rest.substr(1), &value)))
            return false;
        if (!rest.empty())
            (*pairs)["port"] = value;
        host = host.substr(1, close - 1);
    } else if (const std::size_t colon = host.rfind(':'); colon != std::string::npos) {
        if (!Decoded(host.substr(colon + 1), &value))
            return false;
        (*pairs)["port"] = value;
        host.resize(colon);
    }
    if (!Decoded(host, &value))
        return false;
    if (!value.empty())
        (*pairs)["host"] = value;
    at = end;
    if (at < text.size() && text[at] == '/') {
        const std::size_t query = text.find('?', at);
        if (!Decoded(text.substr(at + 1, (query == std::string::npos ? text.size() : query) - at - 1), &value))
            return false;
        if (!value.empty())
            (*pairs)["dbname"] = value;
        at = query == std::string::npos ? text.size() : query;
    }
    if (at < text.size() && text[at] == '?') {
        for (std::size_t start = at + 1; start <= text.size();) {
            std::size_t amp = text.find('&', start);
            if (amp == std::string::npos)
                amp = text.size();
            const std::string parameter = text.substr(start, amp - start);
            const std::size_t equals = parameter.find('=');
            std::string keyword;
            if (equals == std::string::npos || !Decoded(parameter.substr(0, equals), &keyword) || keyword.empty() ||
                !Decoded(parameter.substr(equals + 1), &value))
                return false;
            (*pairs)[keyword] = value;
            if (places)
                places->push_back({keyword, start + equals + 1, amp});
            start = amp + 1;
        }
    }
    return true;
}

}  // namespace

bool DATABASE_ParseConnectionString(const std::string& text, std::map<std::string, std::string>* pairs,
                                    std::vector<ConnectionValuePlace>* places)
{
    for (const char* scheme : {"postgresql://", "postgres://"})
        if (text.rfind(scheme, 0) == 0)
            return ParseUri(text, std::strlen(scheme), pairs, places);
    std::size_t at = 0;
    auto skipSpace = [&] {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
            ++at;
    };
    for (skipSpace(); at < text.size(); skipSpace()) {
        std::size_t equals = text.find('=', at);
        if (equals == std::string::npos)
            return false;
        std::string keyword = text.substr(at, equals - at);
        while (!keyword.empty() && std::isspace(static_cast<unsigned char>(keyword.back())))
            keyword.pop_back();
        if (keyword.empty() || keyword.find_first_of(" \t'") != std::string::npos)
            return false;
        at = equals + 1;
        skipSpace();
        const std::size_t begin = at;
        std::string value;
        if (at < text.size() && text[at] == '\'') {
            for (++at; at < text.size() && text[at] != '\''; ++at) {
                if (text[at] == '\\' && at + 1 < text.size())
                    ++at;
                value += text[at];
            }
            if (at >= text.size())
                return false;
            ++at;
        } else {
            while (at < text.size() && !std::isspace(static_cast<unsigned char>(text[at])))
                value += text[at++];
        }
        if (places)
            places->push_back({keyword, begin, at});
        (*pairs)[keyword] = value;
    }
    return true;
}

std::string DATABASE_QuotedConnectionValue(const std::string& value)
{
    if (!value.empty() && value.find_first_of(" \t\n\r'\\") == std::string::npos)
        return value;
    std::string quoted = "'";
    for (char c : value) {
        if (c == '\'' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "'";
}

std::string DATABASE_ConnectionString(const std::map<std::string, std::string>& pairs)
{
    std::string text;
    for (const auto& [keyword, value] : pairs)
        text += (text.empty() ? "" : " ") + keyword + "=" + DATABASE_QuotedConnectionValue(value);
    return text;
}

std::string DbText(const DbRow& row, std::size_t column)
{
    if (column >= row.size())
        return "";
    const DbValue& value = row[column];
    return value.kind == DbValue::Integer ? std::to_string(value.integer) : value.text;
}

long long DbInteger(const DbRow& row, std::size_t column)
{
    if (column >= row.size())
        return 0;
    const DbValue& value = row[column];
    return value.kind == DbValue::Text ? std::strtoll(value.text.c_str(), nullptr, 10) : value.integer;
}
