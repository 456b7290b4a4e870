// The probe gain settings table: one program-wide list of 29-byte ProbeGainSettings records, filled
// from a package's gain stream (table kind 34) and sent to the gauge sorted by probe type. A stream
// of more than 97 records, which no single frame can carry, is rejected.
// Results as for every settings table: 0 ok, 1 rejected, 12 no such record, 13 no list,
// 22 header unreadable, 23 write failed, 24 file cannot be opened or created.
#pragma once

#include <cstdint>

struct ProbeGainSettings {
    int32_t iRecordSize;  // 29 in a valid record
    char acProbeName[9];  // up to 8 characters and a NUL
    int32_t iProbeType;   // the key for lookup, replacement and sorting
    uint16_t ausGainA[3];
    uint16_t ausGainB[3];
};

constexpr int kGainRecordBytes = 29;
constexpr int kGainTableKind = 34;
constexpr int kGainMaxRecordsPerFrame = 97;

// The record as its 29 stream bytes, and back.
ProbeGainSettings GAIN_DecodeRecord(const uint8_t* bytes);
void GAIN_EncodeRecord(const ProbeGainSettings& record, uint8_t* bytes);

int GAINUPDATE_LoadSettings(const uint8_t* payload, int length);
int GAIN_ReadFromStream(const uint8_t* data, int length);
int GAIN_ReadFromFile(const char* path);
int GAIN_WriteToFile(const char* path);
int GAIN_InitList();
void GAIN_ListClear();
void GAIN_SortByProbeName();
void GAIN_SortByProbeType();
int GAIN_AddProbeGainSettingsToList(ProbeGainSettings* record);
int GAIN_GetNumberItems();
int GAIN_ReplaceProbeGainSettingsInList(const ProbeGainSettings* record);
int GAIN_GetProbeGainSettingsByProbeType(int32_t probeType, ProbeGainSettings* destination);
int GAIN_GetProbeGainSettingsByIndex(int position, ProbeGainSettings* destination);
