/*
 * Binds the generic settings table to the probe gain record and offers it as plain functions. The
 * layout type hands the table both codec functions, so the conversion between stream bytes and
 * records is defined in one place. The list functions keep no state and make no checks of their
 * own: they forward to static members of the same table type, and their results come from there.
 */
#include "package/gain.h"

#include "package/settingstable.h"

namespace {

// SettingsTable takes these as compile-time parameters. kRecordBytes must stay equal to the span
// that the two codec functions cover.
struct GainLayout {
    using Record = ProbeGainSettings;
    static constexpr int kRecordBytes = kGainRecordBytes;
    static constexpr int kTableKind = kGainTableKind;
    static constexpr int kMaxRecordsPerFrame = kGainMaxRecordsPerFrame;
    static constexpr const char* kLoadErrorLog = "GAINUPDATE_LoadSettings:: Load Error";
    static Record Decode(const uint8_t* bytes) { return GAIN_DecodeRecord(bytes); }
    static void Encode(const Record& record, uint8_t* bytes) { GAIN_EncodeRecord(record, bytes); }
};

using Table = SettingsTable<GainLayout>;

}  // namespace

// The stream packs the fields without gaps: size at 0, name at 4, type at 13, gains A at 17, 19
// and 21, gains B at 23, 25 and 27, which ends at 29. The struct has padding before its type, so
// one block copy would misplace fields. The caller must supply 29 readable bytes; the size field
// is stored without being compared.
ProbeGainSettings GAIN_DecodeRecord(const uint8_t* bytes)
{
    using namespace recordbytes;
    ProbeGainSettings record {};
    record.iRecordSize = GetInt32(bytes);
    std::memcpy(record.acProbeName, bytes + 4, sizeof record.acProbeName);
    record.iProbeType = GetInt32(bytes + 13);
    for (int i = 0; i < 3; ++i) {
        record.ausGainA[i] = GetUint16(bytes + 17 + 2 * i);
        record.ausGainB[i] = GetUint16(bytes + 23 + 2 * i);
    }
    return record;
}

// Mirrors the offsets of GAIN_DecodeRecord and writes every one of the 29 bytes, so a reused
// buffer keeps nothing of an earlier record.
void GAIN_EncodeRecord(const ProbeGainSettings& record, uint8_t* bytes)
{
    using namespace recordbytes;
    PutInt32(bytes, record.iRecordSize);
    std::memcpy(bytes + 4, record.acProbeName, sizeof record.acProbeName);
    PutInt32(bytes + 13, record.iProbeType);
    for (int i = 0; i < 3; ++i) {
        PutUint16(bytes + 17 + 2 * i, record.ausGainA[i]);
        PutUint16(bytes + 23 + 2 * i, record.ausGainB[i]);
    }
}

int GAINUPDATE_LoadSettings(const uint8_t* payload, int length)
{
    return Table::LoadSettings(payload, length);
}
int GAIN_ReadFromStream(const uint8_t* data, int length)
{
    return Table::ReadFromStream(data, length);
}
int GAIN_ReadFromFile(const char* path)
{
    return Table::ReadFromFile(path);
}
int GAIN_WriteToFile(const char* path)
{
    return Table::WriteToFile(path);
}
int GAIN_InitList()
{
    return Table::InitList();
}
void GAIN_ListClear()
{
    Table::ListClearAll();
}
void GAIN_SortByProbeName()
{
    Table::SortByProbeName();
}
void GAIN_SortByProbeType()
{
    Table::SortByProbeType();
}
int GAIN_AddProbeGainSettingsToList(ProbeGainSettings* record)
{
    return Table::AddToList(record);
}
int GAIN_GetNumberItems()
{
    return Table::GetNumberItems();
}
int GAIN_ReplaceProbeGainSettingsInList(const ProbeGainSettings* record)
{
    return Table::ReplaceInList(record);
}
int GAIN_GetProbeGainSettingsByProbeType(int32_t probeType, ProbeGainSettings* destination)
{
    return Table::GetByProbeType(probeType, destination);
}
int GAIN_GetProbeGainSettingsByIndex(int position, ProbeGainSettings* destination)
{
    return Table::GetByIndex(position, destination);
}
