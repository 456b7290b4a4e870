// The probe V-path settings table: one program-wide list of 143-byte ProbeVPathSettings records,
// filled from a package's V-path stream (table kind 51) and sent to the gauge sorted by probe type.
// A stream of more than 15 records, which no single frame can carry, is rejected. The list is
// separate from the gain table's.
// Results as for every settings table: 0 ok, 1 rejected, 12 no such record, 13 no list,
// 22 header unreadable, 23 write failed, 24 file cannot be opened or created.
#pragma once

#include <cstdint>

constexpr int kVPathTableEntries = 15;

struct VPathTableEntry {
    uint32_t uiFirst;
    uint32_t uiSecond;
};

struct ProbeVPathSettings {
    int32_t iRecordSize;  // 143 in a valid record
    char acProbeName[9];  // up to 8 characters and a NUL
    int32_t iProbeType;   // the key for lookup, replacement and sorting
    uint32_t uiTableParam;
    uint16_t usTableParam;
    VPathTableEntry astTable[kVPathTableEntries];
};

constexpr int kVPathRecordBytes = 143;
constexpr int kVPathTableKind = 51;
constexpr int kVPathMaxRecordsPerFrame = 15;

// The record as its 143 stream bytes, and back.
ProbeVPathSettings VPATH_DecodeRecord(const uint8_t* bytes);
void VPATH_EncodeRecord(const ProbeVPathSettings& record, uint8_t* bytes);

int VPATHUPDATE_LoadSettings(const uint8_t* payload, int length);
int VPATH_ReadFromStream(const uint8_t* data, int length);
int VPATH_ReadFromFile(const char* path);
int VPATH_WriteToFile(const char* path);
int VPATH_InitList();
void VPATH_ListClear();
void VPATH_SortByProbeName();
void VPATH_SortByProbeType();
int VPATH_AddProbeVPathSettingsToList(ProbeVPathSettings* record);
int VPATH_GetNumberItems();
int VPATH_ReplaceProbeVPathSettingsInList(const ProbeVPathSettings* record);
int VPATH_GetProbeVPathSettingsByProbeType(int32_t probeType, ProbeVPathSettings* destination);
int VPATH_GetProbeVPathSettingsByIndex(int position, ProbeVPathSettings* destination);
