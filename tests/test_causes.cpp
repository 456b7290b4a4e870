// The causes' codes as scripts see them: each code of the program's table stands, with its
// meaning, in the shipped schema, in the runner's manual page and in the README, and none
// of those names a code the program does not have.
#include "process/causecode.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

namespace {

std::string Read(const std::string& path)
{
    std::ifstream file(path);
    EXPECT_TRUE(file) << path;
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::set<std::string> TableCodes()
{
    std::set<std::string> codes;
    for (int i = 0; i < static_cast<int>(Cause::Count); ++i)
        codes.insert(CAUSE_Code(static_cast<Cause>(i)));
    return codes;
}

// The run of lower-case letters and dashes that starts at in text (a code as written).
std::string CodeAt(const std::string& text, std::size_t at)
{
    const std::size_t end = text.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", at);
    return text.substr(at, (end == std::string::npos ? text.size() : end) - at);
}

// A code's form: words of lower-case letters joined by single dashes, or nothing.
bool CodeShaped(const std::string& code)
{
    return code.empty() ||
           (CodeAt(code, 0) == code && code.front() != '-' && code.back() != '-' && code.find("--") == std::string::npos);
}

// The codes that the entries of text name: each text between before and after that is a code,
// where what follows after up to the line's end satisfies rest.
std::set<std::string> CodesBetween(const std::string& text, const std::string& before, const std::string& after,
                                   bool (*rest)(const std::string&))
{
    std::set<std::string> codes;
    for (std::size_t at = text.find(before); at != std::string::npos; at = text.find(before, at + 1)) {
        const std::string code = CodeAt(text, at + before.size());
        const std::size_t next = at + before.size() + code.size();
        const std::size_t lineEnd = std::min(text.find('\n', next + after.size()), text.size());
        if (!code.empty() && text.compare(next, after.size(), after) == 0 &&
            rest(text.substr(next + after.size(), lineEnd - next - after.size())))
            codes.insert(code);
    }
    return codes;
}

// What a manual page's text says, its dashes plain.
std::string Unescaped(std::string text)
{
    for (std::size_t at; (at = text.find("\\-")) != std::string::npos;)
        text.replace(at, 2, "-");
    return text;
}

}  // namespace

TEST(Causes, EachCodeIsOneCauseAndReadsBack)
{
    std::set<std::string> seen;
    for (int i = 0; i < static_cast<int>(Cause::Count); ++i) {
        const Cause cause = static_cast<Cause>(i);
        const std::string code = CAUSE_Code(cause);
        EXPECT_TRUE(seen.insert(code).second) << "a code given twice: " << code;
        EXPECT_TRUE(CodeShaped(code)) << code;
        EXPECT_EQ(code.empty(), cause == Cause::None);
        EXPECT_NE(std::string(CAUSE_Meaning(cause)), "");
        Cause back = Cause::Count;
        EXPECT_TRUE(CAUSE_FromCode(code.c_str(), &back)) << code;
        EXPECT_EQ(back, cause) << code;
    }
    Cause none = Cause::None;
    EXPECT_FALSE(CAUSE_FromCode("gauge_gone", &none));
    EXPECT_FALSE(CAUSE_FromCode("Gauge-Gone", &none));
}

TEST(Causes, TheSchemaListsTheCodesThatThereAre)
{
    const nlohmann::json schema = nlohmann::json::parse(Read(TARVIK_SCHEMA_FOLDER "/causes.schema.json"));
    std::set<std::string> listed;
    for (const auto& entry : schema.at("oneOf")) {
        const std::string code = entry.at("const").get<std::string>();
        EXPECT_TRUE(listed.insert(code).second) << code;
        Cause cause = Cause::Count;
        ASSERT_TRUE(CAUSE_FromCode(code.c_str(), &cause)) << code;
        EXPECT_EQ(entry.at("description").get<std::string>(), CAUSE_Meaning(cause)) << code;
    }
    EXPECT_EQ(listed, TableCodes());
}

TEST(Causes, TheManualPageAndTheReadmeSayWhatEachMeans)
{
    const std::string page = Unescaped(Read(TARVIK_MAN_FOLDER "/tarvik-updater-cli.h2m"));
    const std::string readme = Read(TARVIK_README_PATH);
    std::set<std::string> inPage, inReadme;
    // An entry of the page: ".TP", ".B CODE", its meaning on the next line.
    inPage = CodesBetween(page, ".TP\n.B ", "\n", [](const std::string&) { return true; });
    const std::size_t table = readme.find("| code | meaning |");
    ASSERT_NE(table, std::string::npos);
    const std::string rows = readme.substr(table, readme.find("\n\n", table) - table);
    // A row of the README's table: "| `CODE` | meaning |".
    inReadme = CodesBetween(rows, "| `", "` | ", [](const std::string& rest) {
        const std::size_t bar = rest.find('|');
        return bar != std::string::npos && bar > 0 && rest[bar - 1] == ' ';
    });
    std::set<std::string> codes = TableCodes();
    codes.erase("");
    EXPECT_EQ(inPage, codes);
    EXPECT_EQ(inReadme, codes);
    for (int i = 1; i < static_cast<int>(Cause::Count); ++i) {
        const Cause cause = static_cast<Cause>(i);
        const std::string code = CAUSE_Code(cause), meaning = CAUSE_Meaning(cause);
        EXPECT_NE(page.find(".B " + code + "\n" + meaning + "\n"), std::string::npos) << code;
        EXPECT_NE(rows.find("| `" + code + "` | " + meaning + " |"), std::string::npos) << code;
    }
}
