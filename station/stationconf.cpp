/*
 * Turns the station's "name = value" file into a StationConf. STATIONCONF_Read gets the text
 * through TRUSTPOLICY_ReadSystemFile and passes it to STATIONCONF_Parse; a file that is missing or
 * refused comes back as a StationConf too. Parsing stops at the first bad line and leaves the
 * fields set before it filled in, so a caller must look at refused before it uses the others.
 */
#include "station/stationconf.h"

#include "package/trustpolicy.h"
#include "platform/utility.h"

#include <algorithm>
#include <set>
#include <sstream>

namespace {

constexpr const char* kFileName = "station.conf";
constexpr std::size_t kMaxBytes = 64 * 1024;

bool IsHex64(const std::string& text)
{
    return text.size() == 64 &&
           std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

}  // namespace

StationConf STATIONCONF_Parse(const std::string& text, const std::string& path)
{
    StationConf conf;
    conf.path = path;
    conf.present = true;
    std::istringstream lines(text);
    std::set<std::string> seen;
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        // Blank and comment lines count too, so the number in a refusal is the line an editor
        // shows.
        ++number;
        auto refuse = [&](const std::string& why) {
            conf.refused = path + " line " + std::to_string(number) + ": " + why;
            return conf;
        };
        line = Trimmed(line);
        if (line.empty() || line[0] == '#')
            continue;
        // Split at the first '=', so a value may hold others: "package = /a=b" gives "/a=b".
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos)
            return refuse("not a setting (name = value)");
        const std::string name = Trimmed(line.substr(0, equals));
        std::string value = Trimmed(line.substr(equals + 1));
        // Refused rather than letting the later line silently win over the earlier.
        if (!seen.insert(name).second)
            return refuse(PrintableText(name) + " is set twice");
        if (name == "package") {
            if (value.empty() || value[0] != '/')
                return refuse("package takes an absolute path");
            conf.package = value;
        } else if (name == "package-sha256") {
            // Lowered before it is checked and kept, so a hash typed in capitals is stored in the
            // same form as any other.
            std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::tolower(c); });
            if (!IsHex64(value))
                return refuse("package-sha256 takes 64 hex digits");
            conf.packageSha256 = value;
        } else if (name == "production") {
            if (value != "yes" && value != "no")
                return refuse("production takes yes or no");
            conf.production = value == "yes";
        } else if (name == "require") {
            // Empty words are passed over: "operator,,lot," requires two things, and an empty
            // value requires nothing.
            std::istringstream words(value);
            for (std::string word; std::getline(words, word, ',');) {
                word = Trimmed(word);
                if (word == "operator")
                    conf.requireOperator = true;
                else if (word == "lot")
                    conf.requireLot = true;
                else if (word == "gauge-id")
                    conf.requireGaugeId = true;
                else if (!word.empty())
                    return refuse("require takes operator, lot and gauge-id, not '" + PrintableText(word) + "'");
            }
        } else {
            return refuse("unknown setting '" + PrintableText(name) + "'");
        }
    }
    return conf;
}

StationConf STATIONCONF_Read()
{
    const std::string path = TRUSTPOLICY_SystemFolder() + "/" + kFileName;
    std::string text, why;
    switch (TRUSTPOLICY_ReadSystemFile(kFileName, kMaxBytes, &text, &why)) {
    case SystemFile::Missing: {
        StationConf none;
        none.path = path;
        return none;
    }
    case SystemFile::Refused: {
        StationConf refused;
        refused.path = path;
        refused.present = true;
        // The reason may already begin with the path; it is then not put in front twice.
        refused.refused = why.rfind(path, 0) == 0 ? why : path + ": " + why;
        return refused;
    }
    default:
        return STATIONCONF_Parse(text, path);
    }
}
