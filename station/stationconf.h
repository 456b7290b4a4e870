// What a station's admin fixes for it, in the system's station.conf (beside the trust files, held
// to the same rule: root's, writable by nobody else, on a path of root's folders): the package (a
// path, and its SHA-256), production mode, what must be given before a slot starts (operator, lot,
// gauge-id). The operator sees what it fixes, read-only, with where it is set. Without the file
// the station behaves as without it; a file that fails the rule or does not parse is refused, and
// then no slot starts.
#pragma once

#include <optional>
#include <string>

struct StationConf {
    std::string path;           // where it is (or would be) read from
    bool present = false;       // the file is there
    std::string refused;        // why it cannot be used; then nothing may start
    std::string package;        // a package path; "" not fixed
    std::string packageSha256;  // lower-case hex; "" not fixed
    std::optional<bool> production;
    bool requireOperator = false, requireLot = false, requireGaugeId = false;
};

// Reads the system's station.conf now.
StationConf STATIONCONF_Read();
// Reads its text (pure); path only names it in what is said.
StationConf STATIONCONF_Parse(const std::string& text, const std::string& path);
