/*
 * Loads an update package through the updater's own loader and turns the outcome into a report,
 * then words the signature's state for output. During a load the operator view and the log watcher
 * are redirected into the report, and the items are copied out of the updater's list before it is
 * cleared. The list, the view, the watcher and the report pointer are shared by the whole process,
 * so loads must not overlap.
 */
#include "tools/pkgreport.h"

#include "app/startup.h"
#include "package/firmwareimage.h"
#include "package/gain.h"
#include "package/vpath.h"
#include "process/applog.h"
#include "process/mainpanel.h"
#include "tools/console.h"

#include <cstring>
#include <filesystem>

namespace {

// CRC-32 (the ZIP one: reflected 0xEDB88320), to tell images apart.
uint32_t Crc32(const uint8_t* data, std::size_t size)
{
    uint32_t crc = 0xFFFFFFFF;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // The mask is all ones when the low bit is set and zero otherwise, so the polynomial is
        // applied without a branch. With size 0 the loops do nothing and the result is 0.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The callbacks capture nothing and reach the report through this pointer, so it is set before
// they are installed and cleared only after they are removed.
PackageReport* gpReport = nullptr;  // the report that the load's view and log fill

// A gain or V-path table's records, as the table holds them after reading the payload.
template <typename Settings>
std::vector<std::pair<int, std::string>> Records(int count, int (*get)(int position, Settings* destination))
{
    std::vector<std::pair<int, std::string>> records;
    // Positions count from 1, as in the update list.
    for (int record = 1; record <= count; ++record) {
        // Cleared for each record, so nothing carries over from the one before.
        Settings settings {};
        get(record, &settings);
        records.emplace_back(settings.iProbeType, settings.acProbeName);
    }
    return records;
}

// The payload read again by the updater's own readers, for what it holds.
void ReadDetails(ItemReport& report, const uint8_t* payload, int size)
{
    switch (report.item.eItemType) {
    case UPDATE_ITEM_FIRMWARE:
        FIRMWAREUPDATE_LoadHexFile(reinterpret_cast<const char*>(payload), size);
        report.imageBytes = FIRMWAREUPDATE_GetByteSize();
        // The checksum covers the decoded image, not the hex text of the payload, so it must
        // follow the load that fills the image and sets its size.
        report.crc = Crc32(gsFirmwareImage.aucImage, static_cast<std::size_t>(report.imageBytes));
        break;
    case UPDATE_ITEM_GAIN:
        GAINUPDATE_LoadSettings(payload, size);
        report.records = Records<ProbeGainSettings>(GAIN_GetNumberItems(), GAIN_GetProbeGainSettingsByIndex);
        break;
    case UPDATE_ITEM_VPATH:
        VPATHUPDATE_LoadSettings(payload, size);
        report.records = Records<ProbeVPathSettings>(VPATH_GetNumberItems(), VPATH_GetProbeVPathSettingsByIndex);
        break;
    default:
        break;
    }
}

}  // namespace

PackageReport PKGREPORT_Load(const char* archive, Want want)
{
    PackageReport report;
    report.archive = archive;
    gpReport = &report;
    // Starts from the quiet view and replaces only the status text, which is collected instead of
    // shown.
    OperatorView view = MAINPANEL_QuietView();
    view.statusText = [](const char* text) {
        std::string pending;
        // The added "\n" ends the last line too; without it TakeLines would leave that line in
        // pending, which is discarded here. "a\nb" gives "a" and "b".
        TakeLines(
            std::string(text) + "\n", pending,
            [](const std::string& line, void*) {
                if (!line.empty())
                    gpReport->statusTexts.push_back(line);
            },
            nullptr);
    };
    MAINPANEL_SetView(&view);
    APPLOG_SetWatcher([](const std::string& message) { gpReport->logLines.push_back(message); });
    InitLocalAppDataPath();
    CheckAppDataFolderExists();
    std::error_code error;
    // A summary is the updater's own load; details and payloads are read whatever the station's
    // policy says (nothing is sent), the signature's state reported beside them.
    const std::string path = std::filesystem::absolute(archive, error).string();
    report.result =
        want == Want::Summary ? UPDATELIST_LoadUpdateFile(path.c_str()) : UPDATELIST_LoadUpdateFileUnjudged(path.c_str());
    report.signature = UPDATELIST_Signature();
    APPLOG_SetWatcher(nullptr);
    // The view is a local of this function, so it must be unset before returning.
    MAINPANEL_SetView(nullptr);
    gpReport = nullptr;
    report.rejected = UPDATELIST_GetNumRejected();
    for (int position = 1; position <= UPDATELIST_GetNumItems(); ++position) {
        ItemReport entry;
        UPDATELIST_GetItem(&entry.item, position);
        // The length is bounded by the field, so a name that fills it without a terminating zero
        // is not read past its end.
        entry.name.assign(entry.item.acName, strnlen(entry.item.acName, kNameFieldChars));
        entry.payloadBytes = entry.item.pcPayload ? static_cast<std::size_t>(entry.item.iPayloadSize) : 0;
        if (want == Want::Details && entry.item.pcPayload)
            ReadDetails(entry, entry.item.pcPayload, entry.item.iPayloadSize);
        if (want == Want::Payloads && entry.item.pcPayload)
            entry.payload.assign(reinterpret_cast<const char*>(entry.item.pcPayload), entry.payloadBytes);
        // The payload belongs to the update list, which is cleared below. The report keeps only
        // what was copied or worked out above, never the pointer.
        entry.item.pcPayload = nullptr;
        entry.model = entry.item.iModelNumber;
        entry.start = static_cast<uint32_t>(entry.item.iStartAddress);
        report.items.push_back(entry);
    }
    UPDATELIST_ClearListAndFreeMem();
    return report;
}

// One fixed word per state. Without installed keys everything but an unsigned package is
// "unchecked", and "refused" appears only for a signature that verified: an unsigned package that
// is refused still reads "unsigned".
const char* PKGREPORT_SignatureWord(const PackageSignature& signature)
{
    switch (signature.check.state) {
    case SignatureState::Verified:
        return !signature.keysInstalled ? "unchecked" : signature.refused ? "refused" : "verified";
    case SignatureState::Unsigned:
        return "unsigned";
    case SignatureState::UnknownKey:
        return signature.keysInstalled ? "unknown-key" : "unchecked";
    default:
        return signature.keysInstalled ? "bad" : "unchecked";
    }
}

std::string PKGREPORT_SignatureText(const PackageSignature& signature)
{
    const SignatureCheck& check = signature.check;
    std::string text;
    // Tested first, because without keys the state can only tell whether a signature is there; a
    // missing key id is shown as "?".
    if (!signature.keysInstalled)
        text = check.state == SignatureState::Unsigned ? "none (unsigned); this station checks no signatures"
                                                       : "by key " + (check.keyId.empty() ? std::string("?") : check.keyId) +
                                                             ", not checked: this station checks no signatures";
    else if (check.state == SignatureState::Verified)
        text = "verified, key " + check.keyId + " (" + (signature.systemKey ? "system" : "user") + " key, fingerprint " +
               check.fingerprint + "), release counter " + std::to_string(signature.counter);
    else if (check.state == SignatureState::Unsigned)
        text = "none (unsigned)";
    else
        text = "not verified";
    // Added to any of the texts above, so a refused unsigned package reads "none (unsigned); the
    // updater refuses it here: " and the cause.
    if (signature.refused)
        text += "; the updater refuses it here: " + signature.cause;
    return text;
}
