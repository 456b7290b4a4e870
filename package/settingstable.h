// One design for the two probe settings tables (gain and V-path): a program-wide ordered list of
// fixed-size records, read from a table stream or file (12-byte header: header length 12, table
// kind, version 1; then records back to back), written to a file, sorted, searched and replaced.
// Each table is a Layout: its record type, record size, table kind, its largest table that fits
// one frame, its log line, and the record's field-by-field little-endian codec. Positions are
// 1-based. Results: 0 ok, 1 rejected, 12 no such record, 13 no list, 22 header unreadable,
// 23 write failed, 24 file cannot be opened or created.
#pragma once

#include "package/littleendian.h"
#include "package/results.h"
#include "platform/lists.h"
#include "platform/utility.h"
#include "process/applog.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>

constexpr int kTableHeaderBytes = 12;
constexpr int kTableHeaderLength = 12;
constexpr int kTableVersion = 1;
constexpr int kProbeNameBytes = 9;

// Little-endian fields of a packed record, by offset.
namespace recordbytes {
inline int32_t GetInt32(const uint8_t* p)
{
    return static_cast<int32_t>(LE_GetUint32(p));
}
inline uint16_t GetUint16(const uint8_t* p)
{
    return LE_GetUint16(p);
}
inline void PutInt32(uint8_t* p, int64_t value)
{
    LE_PutUint32(p, static_cast<uint32_t>(value));
}
inline void PutUint16(uint8_t* p, unsigned value)
{
    LE_PutUint16(p, value);
}
}  // namespace recordbytes

template <typename Layout>
class SettingsTable {
public:
    using Record = typename Layout::Record;
    using Bytes = std::array<uint8_t, Layout::kRecordBytes>;

    static int ReadFromStream(const uint8_t* data, int length)
    {
        if (data == nullptr || length == 0)
            return 0;
        InitList();
        int previousBreak = SetBreakOnLibraryErrors(0);
        int result = 0;
        if (length < kTableHeaderBytes || !HeaderHolds(data) || RecordsIn(length) > Layout::kMaxRecordsPerFrame) {
            result = RESULT_REJECTED;
        } else {
            int consumed = kTableHeaderBytes;
            while (result == 0 && consumed < length) {
                // A last piece shorter than a record is refused like a bad record.
                if (length - consumed < Layout::kRecordBytes) {
                    result = RESULT_REJECTED;
                    break;
                }
                Record record = Layout::Decode(data + consumed);
                consumed += Layout::kRecordBytes;
                if (record.iRecordSize == Layout::kRecordBytes)
                    ListInsertItem(List(), record, END_OF_LIST);
                else
                    result = RESULT_REJECTED;
            }
        }
        SetBreakOnLibraryErrors(previousBreak);
        return result;
    }

    static int LoadSettings(const uint8_t* data, int length)
    {
        if (data == nullptr || ReadFromStream(data, length) == 0)
            return 0;
        LogPrintf("%s", Layout::kLoadErrorLog);
        return RESULT_REJECTED;
    }

    static int ReadFromFile(const char* path)
    {
        InitList();
        int previousBreak = SetBreakOnLibraryErrors(0);
        int result = ReadOpenedFile(std::fopen(path, "rb"));
        SetBreakOnLibraryErrors(previousBreak);
        return result;
    }

    static int WriteToFile(const char* path)
    {
        int previousBreak = SetBreakOnLibraryErrors(0);
        int count = GetNumberItems();
        int result = RESULT_OPEN_FAILED;
        if (std::FILE* file = std::fopen(path, "wb")) {
            uint8_t header[kTableHeaderBytes];
            recordbytes::PutInt32(header, kTableHeaderLength);
            recordbytes::PutInt32(header + 4, Layout::kTableKind);
            recordbytes::PutInt32(header + 8, kTableVersion);
            result = std::fwrite(header, sizeof header, 1, file) == 1 ? 0 : 23;
            for (int position = 1; result == 0 && position <= count; ++position) {
                Record record {};
                ListGetItem(List(), record, position);
                record.iRecordSize = Layout::kRecordBytes;
                Bytes bytes {};
                Layout::Encode(record, bytes.data());
                if (std::fwrite(bytes.data(), bytes.size(), 1, file) != 1)
                    result = RESULT_WRITE_FAILED;
            }
            if (std::fclose(file) != 0 && result == 0)
                result = RESULT_WRITE_FAILED;
        }
        SetBreakOnLibraryErrors(previousBreak);
        return result;
    }

    static int InitList()
    {
        ListDispose(List());
        List() = ListCreate<Record>();
        return 0;
    }

    static void ListClearAll() { ListClear(List()); }

    static void SortByProbeName() { ListQuickSort<Record>(List(), CompareProbeName); }
    static void SortByProbeType() { ListQuickSort<Record>(List(), CompareProbeType); }

    static int AddToList(Record* record)
    {
        if (!List())
            return RESULT_NO_LIST;
        record->iRecordSize = Layout::kRecordBytes;
        ListInsertItem(List(), *record, END_OF_LIST);
        return 0;
    }

    static int GetNumberItems() { return ListNumItems(List()); }

    static int ReplaceInList(const Record* record)
    {
        if (!List())
            return RESULT_NO_LIST;
        int position = ListFindItem<Record>(List(), *record, 1, CompareProbeType);
        if (position == 0)
            return RESULT_NO_RECORD;
        ListReplaceItem(List(), *record, position);
        return 0;
    }

    static int GetByProbeType(int32_t probeType, Record* destination)
    {
        Record key {};
        key.iProbeType = probeType;
        int position = ListFindItem<Record>(List(), key, 1, CompareProbeType);
        if (position == 0)
            return RESULT_NO_RECORD;
        ListGetItem(List(), *destination, position);
        return 0;
    }

    static int GetByIndex(int position, Record* destination)
    {
        if (!List())
            return RESULT_NO_RECORD;
        ListGetItem(List(), *destination, position);
        return 0;
    }

private:
    static ListType<Record>& List()
    {
        static ListType<Record> list;
        return list;
    }

    static bool HeaderHolds(const uint8_t* header)
    {
        return recordbytes::GetInt32(header) == kTableHeaderLength && recordbytes::GetInt32(header + 4) == Layout::kTableKind &&
               recordbytes::GetInt32(header + 8) == kTableVersion;
    }

    // The records a stream of length bytes would give, a last short piece counted.
    static int RecordsIn(int length) { return (length - kTableHeaderBytes + Layout::kRecordBytes - 1) / Layout::kRecordBytes; }

    // The result reflects the last whole record read; a bad record is skipped.
    static int ReadOpenedFile(std::FILE* file)
    {
        if (!file)
            return RESULT_OPEN_FAILED;
        uint8_t header[kTableHeaderBytes];
        int result = 0;
        if (std::fread(header, sizeof header, 1, file) != 1) {
            result = RESULT_READ_FAILED;
        } else if (!HeaderHolds(header)) {
            result = RESULT_REJECTED;
        } else {
            Bytes bytes {};
            while (std::fread(bytes.data(), bytes.size(), 1, file) == 1) {
                Record record = Layout::Decode(bytes.data());
                if (record.iRecordSize == Layout::kRecordBytes) {
                    ListInsertItem(List(), record, END_OF_LIST);
                    result = 0;
                } else {
                    result = RESULT_REJECTED;
                }
            }
        }
        std::fclose(file);
        return result;
    }

    static int CompareProbeType(const Record& a, const Record& b)
    {
        return a.iProbeType < b.iProbeType ? -1 : (a.iProbeType > b.iProbeType ? 1 : 0);
    }

    static int CompareProbeName(const Record& a, const Record& b)
    {
        for (int i = 0; i < kProbeNameBytes; ++i) {
            auto x = static_cast<unsigned char>(a.acProbeName[i]);
            auto y = static_cast<unsigned char>(b.acProbeName[i]);
            if (x != y)
                return x < y ? -1 : 1;
            if (x == 0)
                return 0;
        }
        return 0;
    }
};
