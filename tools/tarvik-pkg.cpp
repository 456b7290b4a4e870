// tarvik-pkg: makes and checks update packages with the updater's own package code.
#include "app/startup.h"
#include "package/packagebuilder.h"
#include "package/vpath.h"
#include "package/gain.h"
#include "package/firmwareimage.h"
#include "package/updatelist.h"
#include "panel/mainpanel.h"
#include "platform/options.h"
#include "tools/console.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage =
    "Usage:\n"
    "  tarvik-pkg list PACKAGE.zip\n"
    "      Loads the package as the updater does and prints every status text that loading\n"
    "      produced (rejected items among them) and the items of the update list: number, kind,\n"
    "      version, name, model number and start address for firmware, payload size.\n"
    "      Exits 0 when the package loads with at least one item and none rejected, else 1.\n"
    "  tarvik-pkg verify PACKAGE.zip\n"
    "      The same checks, every one the updater makes, ending in a verdict line.\n"
    "  tarvik-pkg show PACKAGE.zip [ITEM]\n"
    "      Each item (or item number ITEM) in detail: kind, version, name, payload size; for\n"
    "      firmware the model number, start address, image size and CRC-32; for tables the records.\n"
    "  tarvik-pkg create OUT.zip ITEM...\n"
    "      Writes a package whose items are, in this order (after reading them back as the\n"
    "      updater does: a package with an item it would reject, or with none, is not written):\n"
    "        firmware@VERSION=FILE.hex      firmware image as Intel HEX text\n"
    "        gain@VERSION=FILE              probe gain table file\n"
    "        vpath@VERSION=FILE             probe V-path table file\n"
    "        pcf@VERSION=FILE               probe configuration file (1684 bytes)\n"
    "        language@VERSION=FILE          language text file\n"
    "        delete-all-probes@VERSION      request to delete every stored probe\n"
    "      The archive's name gives the data file's name: OUT.zip holds OUT.dat.\n"
    "      VERSION is at most 16 characters.\n"
    "  tarvik-pkg sample OUT.zip\n"
    "      Writes a sample package of every kind of item, for trying the updater.\n"
    "  tarvik-pkg --help\n"
    "Exit codes: 0 success, 1 the package does not load or cannot be written, 2 bad usage.\n";

const std::map<std::string, uint32_t> kKinds = {
    {"firmware", UPDATE_ITEM_FIRMWARE},     {"gain", UPDATE_ITEM_GAIN},
    {"vpath", UPDATE_ITEM_VPATH},           {"pcf", UPDATE_ITEM_PROBE_CONFIG},
    {"language", UPDATE_ITEM_LANGUAGE},     {"delete-all-probes", UPDATE_ITEM_DELETE_ALL_PROBES},
};

int Usage(const char* problem)
{
    std::fprintf(stderr, "tarvik-pkg: %s\n\n%s", problem, kUsage);
    return 2;
}

bool ReadFile(const std::string& path, std::string* bytes)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    bytes->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
}

// The data folder the updater's reader extracts into and logs to.
void PrepareDataFolder()
{
    InitLocalAppDataPath();
    CheckAppDataFolderExists();
}

// The package loaded as the updater loads it; a name without a folder part is the package in
// the current folder.
int LoadAsTheUpdater(const char* archive)
{
    PrepareDataFolder();
    std::error_code error;
    return UPDATELIST_LoadUpdateFile(std::filesystem::absolute(archive, error).string().c_str());
}

int List(const char* archive)
{
    std::printf("Package %s\nStatus texts:\n", archive);
    // The loading's status texts, printed as they come; nothing else of a view is needed.
    OperatorView view = MAINPANEL_QuietView();
    view.statusText = [](const char* text) { std::fputs(PlainLines(text).c_str(), stdout); };
    MAINPANEL_SetView(&view);
    int result = LoadAsTheUpdater(archive);
    std::printf("\nResult %d (%s)\n", result, result == 0 ? "loaded" : "not loaded");
    if (result != 0)
        std::printf("Why: %s\n", UPDATELIST_LoadResultText(result));
    std::printf("Items: %d\n", UPDATELIST_GetNumItems());
    std::printf("  %-3s %-18s %-17s %-33s %-6s %-8s %s\n", "#", "Kind", "Version", "Name", "Model", "Start",
                "Payload");
    for (int position = 1; position <= UPDATELIST_GetNumItems(); ++position) {
        UpdateItem item {};
        UPDATELIST_GetItem(&item, position);
        std::string itemName(item.acName, strnlen(item.acName, kNameFieldChars));
        bool firmware = item.eItemType == UPDATE_ITEM_FIRMWARE;
        char model[16] = "", start[16] = "";
        if (firmware) {
            std::snprintf(model, sizeof model, "C%d", item.iModelNumber);
            std::snprintf(start, sizeof start, "0x%04X", static_cast<unsigned>(item.iStartAddress));
        }
        std::printf("  %-3d %-18s %-17s %-33s %-6s %-8s %d bytes\n", item.iItemNumber,
                    UPDATELIST_TypeText(item.eItemType), item.acVersion, itemName.c_str(), model, start,
                    item.pcPayload ? item.iPayloadSize : 0);
    }
    const int items = UPDATELIST_GetNumItems();
    const int rejected = UPDATELIST_GetNumRejected();
    if (result == 0 && rejected > 0)
        std::printf("Rejected: %d item%s (see the status texts above)\n", rejected, rejected == 1 ? "" : "s");
    if (result == 0 && items == 0)
        std::printf("No items to send\n");
    UPDATELIST_ClearListAndFreeMem();
    MAINPANEL_SetView(nullptr);
    const bool good = result == 0 && rejected == 0 && items > 0;
    std::printf("Verdict: %s\n", good ? "the updater takes this package whole" : "the updater would not send it whole");
    return good ? 0 : 1;
}

// CRC-32 (the ZIP one: reflected 0xEDB88320), to tell images apart.
uint32_t Crc32(const uint8_t* data, std::size_t size)
{
    uint32_t crc = 0xFFFFFFFF;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A gain or V-path table's records, as the table holds them.
template <typename Settings>
void PrintRecords(int count, int (*get)(int position, Settings* destination))
{
    std::printf("  Records: %d\n", count);
    for (int record = 1; record <= count; ++record) {
        Settings settings {};
        get(record, &settings);
        std::printf("    probe type %d, %s\n", settings.iProbeType, settings.acProbeName);
    }
}

// Each item (or item number only) in detail: its kind, version and name, and what its payload
// holds, read again by the updater's own readers.
int Show(const char* archive, int only)
{
    const int result = LoadAsTheUpdater(archive);
    if (result != 0) {
        std::fprintf(stderr, "tarvik-pkg: %s did not load (%d): %s\n", archive, result, UPDATELIST_LoadResultText(result));
        return 1;
    }
    if (only > UPDATELIST_GetNumItems()) {
        std::fprintf(stderr, "tarvik-pkg: %s has %d items, no item %d\n", archive, UPDATELIST_GetNumItems(), only);
        UPDATELIST_ClearListAndFreeMem();
        return 1;
    }
    for (int position = 1; position <= UPDATELIST_GetNumItems(); ++position) {
        if (only > 0 && position != only)
            continue;
        UpdateItem item {};
        UPDATELIST_GetItem(&item, position);
        std::printf("Item %d: %s\n  Version: %s\n  Payload: %d bytes\n", position,
                    UPDATELIST_ComponentText(&item).c_str(), UPDATELIST_VersionText(&item).c_str(),
                    item.pcPayload ? item.iPayloadSize : 0);
        switch (item.eItemType) {
        case UPDATE_ITEM_FIRMWARE:
            FIRMWAREUPDATE_LoadHexFile(reinterpret_cast<const char*>(item.pcPayload), item.iPayloadSize);
            std::printf("  Model: C%d\n  Start address: 0x%04X\n  Image: %d bytes, CRC-32 0x%08X\n",
                        FIRMWAREUPDATE_GetGaugeModelNumber(), static_cast<unsigned>(FIRMWAREUPDATE_GetStartAddress()),
                        FIRMWAREUPDATE_GetByteSize(),
                        Crc32(gsFirmwareImage.aucImage, static_cast<std::size_t>(FIRMWAREUPDATE_GetByteSize())));
            break;
        case UPDATE_ITEM_GAIN:
            GAINUPDATE_LoadSettings(item.pcPayload, item.iPayloadSize);
            PrintRecords<ProbeGainSettings>(GAIN_GetNumberItems(), GAIN_GetProbeGainSettingsByIndex);
            break;
        case UPDATE_ITEM_VPATH:
            VPATHUPDATE_LoadSettings(item.pcPayload, item.iPayloadSize);
            PrintRecords<ProbeVPathSettings>(VPATH_GetNumberItems(), VPATH_GetProbeVPathSettingsByIndex);
            break;
        default:
            break;
        }
    }
    UPDATELIST_ClearListAndFreeMem();
    return 0;
}

// The records read back by the updater's own reader before anything is written: a package with
// an item the updater would reject, or with none, is not made.
int Write(const char* archive, const std::vector<PackageRecord>& records)
{
    // The reader logs its rejections; the data folder is not checked or tidied for that (the build
    // makes the sample package this way).
    InitLocalAppDataPath();
    OperatorView view = MAINPANEL_QuietView();
    view.statusText = [](const char* text) { std::fprintf(stderr, "tarvik-pkg: %s", PlainLines(text).c_str()); };
    MAINPANEL_SetView(&view);
    const std::string dat = PACKAGE_BuildDat(records);
    UPDATELIST_ClearListAndFreeMem();
    const int result = UPDATELIST_ReadPackage(reinterpret_cast<const uint8_t*>(dat.data()), dat.size());
    const int rejected = UPDATELIST_GetNumRejected();
    const int items = UPDATELIST_GetNumItems();
    UPDATELIST_ClearListAndFreeMem();
    MAINPANEL_SetView(nullptr);
    if (result != 0 || rejected > 0 || items == 0) {
        std::fprintf(stderr, "tarvik-pkg: %s not written: %s\n", archive,
                     items == 0 && rejected == 0 ? "it would hold no items"
                     : rejected > 0          ? "the updater would reject the items named above"
                                             : UPDATELIST_LoadResultText(result));
        return 1;
    }
    if (PACKAGE_WriteZip(archive, records) != 0) {
        std::fprintf(stderr, "tarvik-pkg: cannot write %s\n", archive);
        return 1;
    }
    std::printf("Wrote %s with %zu items\n", archive, records.size());
    return 0;
}

int Create(const char* archive, int count, char** items)
{
    std::vector<PackageRecord> records;
    for (int i = 0; i < count; ++i) {
        std::string item = items[i];
        std::string file;
        if (std::size_t equals = item.find('='); equals != std::string::npos) {
            file = item.substr(equals + 1);
            item.resize(equals);
        }
        std::string version;
        if (std::size_t at = item.find('@'); at != std::string::npos) {
            version = item.substr(at + 1);
            item.resize(at);
        }
        auto kind = kKinds.find(item);
        if (kind == kKinds.end())
            return Usage(("unknown item kind '" + item + "'").c_str());
        if (version.size() > kVersionFieldChars)
            return Usage(("version '" + version + "' is longer than 16 characters").c_str());
        PackageRecord record {kind->second, version, {}, {}};
        if (kind->second == UPDATE_ITEM_DELETE_ALL_PROBES) {
            if (!file.empty())
                return Usage("delete-all-probes takes no file");
        } else if (file.empty()) {
            return Usage((item + " needs =FILE").c_str());
        } else if (!ReadFile(file, &record.sPayload)) {
            std::fprintf(stderr, "tarvik-pkg: cannot read %s\n", file.c_str());
            return 1;
        }
        records.push_back(record);
    }
    return Write(archive, records);
}

int Sample(const char* archive)
{
    std::vector<uint8_t> image = PACKAGE_FirmwareImage(64 * 1024, 300);
    std::vector<uint8_t> pcf = PACKAGE_ProbeConfigImage("SAMPLE-PROBE", 3);
    std::vector<PackageRecord> records = {
        {UPDATE_ITEM_FIRMWARE, "v3.02", PACKAGE_HexFromImage(image, kFirmwareStartAddress), {}},
        {UPDATE_ITEM_GAIN, "G1.4",
         PACKAGE_GainStream({PACKAGE_GainRecord(7, "P7"), PACKAGE_GainRecord(2, "P2"), PACKAGE_GainRecord(5, "P5")}),
         {}},
        {UPDATE_ITEM_VPATH, "V2.0", PACKAGE_VPathStream({PACKAGE_VPathRecord(3, "P3"), PACKAGE_VPathRecord(1, "P1")}), {}},
        {UPDATE_ITEM_PROBE_CONFIG, "PCF-1", std::string(pcf.begin(), pcf.end()), {}},
        {UPDATE_ITEM_DELETE_ALL_PROBES, "DEL", {}, {}},
        {UPDATE_ITEM_LANGUAGE, "L-7", PACKAGE_LanguageFile(3, "ENG", "V1", 6000), {}},
    };
    return Write(archive, records);
}

bool EndsWithZip(const char* path)
{
    std::size_t length = std::strlen(path);
    return length > 4 && std::strcmp(path + length - 4, ".zip") == 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    // The commands and their items are positional; every option but --help and --version is refused.
    static const ProgramSyntax kSyntax = {"tarvik-pkg", "list|verify|show|create|sample PACKAGE.zip [ITEM...]", kUsage, "", {}, {}};
    OPTIONS_Parse(argc, argv, kSyntax, APP_VERSION_NUMBER);
    if (argc < 3)
        return Usage("a command and a package are needed");
    std::string command = argv[1];
    if (!EndsWithZip(argv[2]))
        return Usage("the package's name must end in .zip");
    if ((command == "list" || command == "verify") && argc == 3)
        return List(argv[2]);
    if (command == "show" && (argc == 3 || argc == 4)) {
        const int only = argc == 4 ? std::atoi(argv[3]) : 0;
        if (argc == 4 && only < 1)
            return Usage("an item is given by its number, from 1");
        return Show(argv[2], only);
    }
    if (command == "create")
        return Create(argv[2], argc - 3, argv + 3);
    if (command == "sample" && argc == 3)
        return Sample(argv[2]);
    return Usage("unknown command or wrong arguments");
}
