// Writes the payloads of the sample package as seed inputs for each fuzz target:
// FOLDER/hex, gain, vpath, language (from the package) and package (the .dat file).
#include "package/packagebuilder.h"
#include "package/updatelist.h"

#include <fstream>
#include <string>

int main(int argc, char* argv[])
{
    if (argc != 2)
        return 2;
    std::string folder = argv[1];
    auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
    };
    std::vector<uint8_t> image = PACKAGE_FirmwareImage(600, 300);
    write("hex", PACKAGE_HexFromImage(image, 0x5000));
    write("gain", PACKAGE_GainStream({PACKAGE_GainRecord(7, "P7"), PACKAGE_GainRecord(2, "P2")}));
    write("vpath", PACKAGE_VPathStream({PACKAGE_VPathRecord(3, "P3")}));
    write("language", PACKAGE_LanguageFile(3, "ENG", "V1", 200));
    std::vector<uint8_t> pcf = PACKAGE_ProbeConfigImage("PROBE", 1);
    write("package", PACKAGE_BuildDat({{UPDATE_ITEM_FIRMWARE, "v1", PACKAGE_HexFromImage(image, 0x5000), {}},
                                       {UPDATE_ITEM_GAIN, "g", PACKAGE_GainStream({PACKAGE_GainRecord(1, "A")}), {}},
                                       {UPDATE_ITEM_VPATH, "v", PACKAGE_VPathStream({PACKAGE_VPathRecord(1, "A")}), {}},
                                       {UPDATE_ITEM_PROBE_CONFIG, "p", std::string(pcf.begin(), pcf.end()), {}},
                                       {UPDATE_ITEM_DELETE_ALL_PROBES, "d", {}, {}},
                                       {UPDATE_ITEM_LANGUAGE, "l", PACKAGE_LanguageFile(1, "E", "N", 100), {}}}));
    return 0;
}
