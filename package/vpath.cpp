/*
 * Converts V-path records between their stream bytes and ProbeVPathSettings, and binds that layout
 * to the shared SettingsTable template. The VPATH functions below the two converters forward to
 * one instantiation, Table, and hand its result back unchanged, so list handling and result codes
 * come from the template. Decoder and encoder mirror each other field by field and must change
 * together.
 */
#include "package/vpath.h"

#include "package/settingstable.h"

namespace {

struct VPathLayout {
    using Record = ProbeVPathSettings;
    static constexpr int kRecordBytes = kVPathRecordBytes;
    static constexpr int kTableKind = kVPathTableKind;
    static constexpr int kMaxRecordsPerFrame = kVPathMaxRecordsPerFrame;
    static constexpr const char* kLoadErrorLog = "VPATHUPDATE_LoadSettings:: Load Error";
    static Record Decode(const uint8_t* bytes) { return VPATH_DecodeRecord(bytes); }
    static void Encode(const Record& record, uint8_t* bytes) { VPATH_EncodeRecord(record, bytes); }
};

using Table = SettingsTable<VPathLayout>;

// The fields before the table take 4 + 9 + 4 + 4 + 2 = 23 bytes; 15 entries of 8 bytes then end at
// 143, which is kVPathRecordBytes.
constexpr int kTableOffset = 23;

}  // namespace

// Takes no length, so the caller must supply all 143 bytes. Fields are read one by one because the
// stream is packed (iProbeType sits at offset 13), unlike the struct in memory. iRecordSize is
// passed on unchecked.
ProbeVPathSettings VPATH_DecodeRecord(const uint8_t* bytes)
{
    using namespace recordbytes;
    ProbeVPathSettings record {};
    record.iRecordSize = GetInt32(bytes);
    // Copies all nine bytes and adds no terminator.
    std::memcpy(record.acProbeName, bytes + 4, sizeof record.acProbeName);
    record.iProbeType = GetInt32(bytes + 13);
    record.uiTableParam = static_cast<uint32_t>(GetInt32(bytes + 17));
    record.usTableParam = GetUint16(bytes + 21);
    for (int k = 0; k < kVPathTableEntries; ++k) {
        // The last entry, k = 14, reads at 135 and 139.
        record.astTable[k].uiFirst = static_cast<uint32_t>(GetInt32(bytes + kTableOffset + 8 * k));
        record.astTable[k].uiSecond = static_cast<uint32_t>(GetInt32(bytes + kTableOffset + 8 * k + 4));
    }
    return record;
}

// Fills the 143 bytes without gaps, so the buffer needs no clearing first. iRecordSize goes out as
// stored, not forced to 143.
void VPATH_EncodeRecord(const ProbeVPathSettings& record, uint8_t* bytes)
{
    using namespace recordbytes;
    PutInt32(bytes, record.iRecordSize);
    std::memcpy(bytes + 4, record.acProbeName, sizeof record.acProbeName);
    PutInt32(bytes + 13, record.iProbeType);
    PutInt32(bytes + 17, record.uiTableParam);
    PutUint16(bytes + 21, record.usTableParam);
    for (int k = 0; k < kVPathTableEntries; ++k) {
        PutInt32(bytes + kTableOffset + 8 * k, record.astTable[k].uiFirst);
        PutInt32(bytes + kTableOffset + 8 * k + 4, record.astTable[k].uiSecond);
    }
}

int VPATHUPDATE_LoadSettings(const uint8_t* payload, int length)
{
    return Table::LoadSettings(payload, length);
}
int VPATH_ReadFromStream(const uint8_t* data, int length)
{
    return Table::ReadFromStream(data, length);
}
int VPATH_ReadFromFile(const char* path)
{
    return Table::ReadFromFile(path);
}
int VPATH_WriteToFile(const char* path)
{
    return Table::WriteToFile(path);
}
int VPATH_InitList()
{
    return Table::InitList();
}
void VPATH_ListClear()
{
    Table::ListClearAll();
}
void VPATH_SortByProbeName()
{
    Table::SortByProbeName();
}
void VPATH_SortByProbeType()
{
    Table::SortByProbeType();
}
int VPATH_AddProbeVPathSettingsToList(ProbeVPathSettings* record)
{
    return Table::AddToList(record);
}
int VPATH_GetNumberItems()
{
    return Table::GetNumberItems();
}
int VPATH_ReplaceProbeVPathSettingsInList(const ProbeVPathSettings* record)
{
    return Table::ReplaceInList(record);
}
int VPATH_GetProbeVPathSettingsByProbeType(int32_t probeType, ProbeVPathSettings* destination)
{
    return Table::GetByProbeType(probeType, destination);
}
// The position is passed on unadjusted.
int VPATH_GetProbeVPathSettingsByIndex(int position, ProbeVPathSettings* destination)
{
    return Table::GetByIndex(position, destination);
}
