#include "package/languagefile.h"
#include "package/packagebuilder.h"
#include "package/probecfgfile.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Header {
    int result;
    unsigned number;
    std::string first;
    std::string second;
};

Header ParseHeader(const std::string& bytes)
{
    LanguageFileVersion version {};
    version.bNoSource = 1;  // cleared by the parse
    int result = LANGUAGEFILE_GetFileVersionFromStream(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &version);
    EXPECT_EQ(version.bHeaderOk, result == 0 ? 1u : 0u);
    EXPECT_EQ(version.bNoSource, 0u);
    return {result, version.usNumber, version.acFirstText, version.acSecondText};
}

const std::string kBom = "\xEF\xBB\xBF";

}  // namespace

TEST(LanguageFile, HeaderLines)
{
    struct Case {
        const char* what;
        std::string bytes;
        Header expected;
    };
    const Case cases[] = {
        {"whole header", kBom + "ORV_TEXT_FILE 3 ENG V1\r\nTEXT=1\r\n", {0, 3, "ENG", "V1"}},
        {"tabs and several blanks", kBom + "ORV_TEXT_FILE\t12   DEU \t V2", {0, 12, "DEU", "V2"}},
        {"number keeps its low 16 bits", kBom + "ORV_TEXT_FILE 65537 A B", {0, 1, "A", "B"}},
        {"texts cut to their fields", kBom + "ORV_TEXT_FILE 1 ABCDEFGHIJ VERSION2", {0, 1, "ABCDEFG", "VERSI"}},
        {"no byte order mark", "ORV_TEXT_FILE 3 ENG V1\r\n", {-1, 0, "", ""}},
        {"only two fields", kBom + "ORV_TEXT_FILE 3 ENG\r\n", {-1, 0, "", ""}},
        {"second text only on the next line", kBom + "ORV_TEXT_FILE 3 ENG\r\nHELLO WORLD", {-1, 0, "", ""}},
        {"header line ended by a bare line feed", kBom + "ORV_TEXT_FILE 3 ENG\nV1", {-1, 0, "", ""}},
        {"something between mark and word", kBom + " ORV_TEXT_FILE 3 ENG V1", {-1, 0, "", ""}},
        {"no number", kBom + "ORV_TEXT_FILE X ENG V1", {-1, 0, "", ""}},
        {"other word", kBom + "ORV_TEXT_FILES 3 ENG V1", {-1, 0, "", ""}},
        {"text stops at the end of the payload", kBom + "ORV_TEXT_FILE 3 ENG", {-1, 0, "", ""}},
        {"only the mark", kBom, {-1, 0, "", ""}},
        {"empty", "", {-1, 0, "", ""}},
    };
    for (const Case& c : cases) {
        Header got = ParseHeader(c.bytes);
        EXPECT_EQ(got.result, c.expected.result) << c.what;
        EXPECT_EQ(got.number, c.expected.number) << c.what;
        EXPECT_EQ(got.first, c.expected.first) << c.what;
        EXPECT_EQ(got.second, c.expected.second) << c.what;
    }
}

TEST(LanguageFile, ParsesOnlyWithinThePayload)
{
    std::string bytes = kBom + "ORV_TEXT_FILE 3 ENG V1";
    EXPECT_EQ(ParseHeader(bytes.substr(0, bytes.size() - 3)).result, -1);  // "V1" lies beyond
}

TEST(LanguageFile, MissingSourceIsFlagged)
{
    LanguageFileVersion version {};
    EXPECT_EQ(LANGUAGEFILE_GetFileVersionFromStream(nullptr, 10, &version), -1);
    EXPECT_EQ(version.bNoSource, 1u);
    EXPECT_EQ(LANGUAGEFILE_GetFileVersion((TestDataFolder() + "/missing.txt").c_str(), &version), -1);
    EXPECT_EQ(version.bNoSource, 1u);
    EXPECT_EQ(LANGUAGEFILE_GetFileVersionFromStream(nullptr, 0, nullptr), -1);

    WriteWholeFile(TestDataFolder() + "/lang.txt", PACKAGE_LanguageFile(7, "FRA", "V9", 20000));
    ASSERT_EQ(LANGUAGEFILE_GetFileVersion((TestDataFolder() + "/lang.txt").c_str(), &version), 0);
    EXPECT_EQ(version.usNumber, 7);
    EXPECT_STREQ(version.acSecondText, "V9");
}

TEST(ProbeConfigFile, ReadAndWrite)
{
    const std::string path = TestDataFolder() + "/probe.pcf";
    std::vector<uint8_t> image = PACKAGE_ProbeConfigImage("PROBE-1", 5);
    ASSERT_EQ(PROBECFGFILE_WriteToFile(path.c_str(), image.data()), 0);
    std::vector<uint8_t> back(kPcfImageBytes, 0);
    EXPECT_EQ(PROBECFGFILE_ReadFromFile(path.c_str(), back.data()), 0);
    EXPECT_EQ(back, image);

    struct Case {
        const char* what;
        std::string file;
        int result;
    };
    std::string wrongSize(image.begin(), image.end());
    wrongSize[0] = static_cast<char>(0x8D);  // 1421
    const Case cases[] = {
        {"data size 1421", wrongSize, -2},
        {"1000 bytes", std::string(image.begin(), image.begin() + 1000), -3},
    };
    for (const Case& c : cases) {
        WriteWholeFile(path, c.file);
        std::vector<uint8_t> untouched(kPcfImageBytes, 0xAA);
        EXPECT_EQ(PROBECFGFILE_ReadFromFile(path.c_str(), untouched.data()), c.result) << c.what;
        EXPECT_EQ(untouched, std::vector<uint8_t>(kPcfImageBytes, 0xAA)) << c.what;
    }
    EXPECT_EQ(PROBECFGFILE_ReadFromFile((TestDataFolder() + "/none.pcf").c_str(), back.data()), -4);
    EXPECT_EQ(PROBECFGFILE_ReadFromFile(nullptr, back.data()), -1);
    EXPECT_EQ(PROBECFGFILE_WriteToFile(path.c_str(), nullptr), -1);
    EXPECT_EQ(PROBECFGFILE_WriteToFile((TestDataFolder() + "/no/such.pcf").c_str(), image.data()), 0);
}
