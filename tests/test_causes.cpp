// The causes' codes as scripts see them: each code of the program's table stands, with its
// meaning, in the shipped schema, in the runner's manual page and in the README, and none
// of those names a code the program does not have.
#include "process/causecode.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>
#include <regex>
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
        EXPECT_TRUE(std::regex_match(code, std::regex("([a-z]+(-[a-z]+)*)?"))) << code;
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
    const std::regex pageEntry(R"(\.TP\n\.B ([a-z-]+)\n([^\n]*)\n)"), readmeRow(R"(\| `([a-z-]+)` \| ([^|\n]*) \|)");
    for (auto m = std::sregex_iterator(page.begin(), page.end(), pageEntry); m != std::sregex_iterator(); ++m)
        inPage.insert((*m)[1]);
    const std::size_t table = readme.find("| code | meaning |");
    ASSERT_NE(table, std::string::npos);
    const std::string rows = readme.substr(table, readme.find("\n\n", table) - table);
    for (auto m = std::sregex_iterator(rows.begin(), rows.end(), readmeRow); m != std::sregex_iterator(); ++m)
        inReadme.insert((*m)[1]);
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
