/*
 * Builds the request and settings messages for the gauge and sends each as a single frame. The
 * length is worked out first, the fields are appended in wire order, and one helper adds the CRC
 * and sends. The result tells whether the frame left the output queue, not whether the gauge
 * accepted it; waiting for an answer is up to the caller. The transmit buffer is shared, so two of
 * these calls must not overlap.
 */
#include "link/settingscmds.h"

#include "link/msgbuffer.h"
#include "link/serialcmds.h"
#include "package/gain.h"
#include "package/probecfgfile.h"
#include "package/vpath.h"
#include "platform/utility.h"

namespace {

// One type byte, 8 name bytes and 3 pairs of 16-bit gains: 1 + 8 + 3 * 4 = 21.
constexpr int kGainWireRecordBytes = 21;
// The fields before the table take 1 + 8 + 4 + 2 = 15 bytes, which leaves 120 for 15 entries of 8
// bytes. This must change together with the table's size.
constexpr int kVPathWireRecordBytes = 135;
constexpr int kProbeNameWireBytes = 8;
constexpr int kPcfDeleteMagic = 0xA11;
constexpr int kPcfDeleteZeroBytes = 20;

int EndFrameAndSend(int port)
{
    SERIALCMDS_EndFrame();
    return SERIALCMDS_SendMessage(port);
}

}  // namespace

int SERIALCMDS_RequestProbeGainSettings(int port)
{
    DebugPrintf("SERIALCMDS_RequestProbeGainSettings\n");
    SERIALCMDS_BeginFrame(GET_PROBE_GAIN_SETTINGS, kFrameOverheadBytes);
    return EndFrameAndSend(port);
}

int SERIALCMDS_RequestVPathTable(int port)
{
    DebugPrintf("SERIALCMDS_RequestVPathTable\n");
    SERIALCMDS_BeginFrame(GET_VPATH_TABLE, kFrameOverheadBytes);
    return EndFrameAndSend(port);
}

int SERIALCMDS_SendProbeGainSettings(int port)
{
    DebugPrintf("COMMAND_SendProbeGainSettings\r\n");
    const int count = GAIN_GetNumberItems();
    // Three records give 21 * 3 + 9 + 1 = 73, the last 1 being the count byte. 97 records make
    // 2047 bytes; one more overflows the transmit buffer and the send is refused.
    SERIALCMDS_BeginFrame(SET_PROBE_GAIN_SETTINGS, kGainWireRecordBytes * count + kFrameOverheadBytes + 1);
    TXBuffer_AddUint8(static_cast<uint8_t>(count));
    GAIN_SortByProbeType();
    for (int position = 1; position <= count; ++position) {
        ProbeGainSettings record {};
        GAIN_GetProbeGainSettingsByIndex(position, &record);
        TXBuffer_AddUint8(static_cast<uint8_t>(record.iProbeType));
        TXBuffer_AddByteArray(record.acProbeName, kProbeNameWireBytes);
        for (int i = 0; i < 3; ++i) {
            TXBuffer_AddUint16(record.ausGainA[i]);
            TXBuffer_AddUint16(record.ausGainB[i]);
        }
    }
    return EndFrameAndSend(port);
}

int SERIALCMDS_SendVPathTable(int port)
{
    DebugPrintf("COMMAND_SendVPathTable\r\n");
    const int count = VPATH_GetNumberItems();
    // The length is computed in 16 bits from the count taken as 16 bits.
    SERIALCMDS_BeginFrame(SET_VPATH_TABLE,
                          static_cast<uint16_t>(kVPathWireRecordBytes * static_cast<uint16_t>(count) + kFrameOverheadBytes + 1));
    VPATH_SortByProbeType();
    TXBuffer_AddUint8(static_cast<uint8_t>(count));
    // Fifteen records make 135 * 15 + 10 = 2035 bytes; a sixteenth no longer fits, and the send
    // then fails.
    for (int position = 1; position <= count; ++position) {
        ProbeVPathSettings record {};
        VPATH_GetProbeVPathSettingsByIndex(position, &record);
        TXBuffer_AddUint8(static_cast<uint8_t>(record.iProbeType));
        TXBuffer_AddByteArray(record.acProbeName, kProbeNameWireBytes);
        TXBuffer_AddUint32(static_cast<int>(record.uiTableParam));
        TXBuffer_AddUint16(record.usTableParam);
        for (const VPathTableEntry& entry : record.astTable) {
            TXBuffer_AddUint32(static_cast<int>(entry.uiFirst));
            TXBuffer_AddUint32(static_cast<int>(entry.uiSecond));
        }
    }
    return EndFrameAndSend(port);
}

int SERIALCMDS_SendPCFile(int port, const uint8_t* image)
{
    DebugPrintf("SERIALCMDS_SendPCFile\r\n");
    SERIALCMDS_BeginFrame(SET_PCF, kFrameOverheadBytes + kPcfLeadInBytes + 4 + static_cast<int>(kPcfDataSize));
    // No image size is passed in, so the caller must supply an image that reaches at least to
    // kPcfDataOffset + kPcfDataSize.
    TXBuffer_AddByteArray(image + kPcfLeadInOffset, kPcfLeadInBytes);
    TXBuffer_AddUint32(static_cast<int>(kPcfDataSize));
    TXBuffer_AddByteArray(image + kPcfDataOffset, static_cast<int>(kPcfDataSize));
    return EndFrameAndSend(port);
}

int SERIALCMDS_Send_SET_PCF_DELETE(int port)
{
    DebugPrintf("SERIALCMDS_Send_SET_PCF_DELETE\r\n");
    SERIALCMDS_BeginFrame(SET_PCF_DELETE, kFrameOverheadBytes + 4 + kPcfDeleteZeroBytes);
    TXBuffer_AddUint32(kPcfDeleteMagic);
    // Beginning the frame cleared the buffer, so stepping over 20 bytes sends them as zeros. The
    // frame has 9 + 4 + 20 = 33 bytes.
    TXBuffer_MoveIndex(kPcfDeleteZeroBytes);
    return EndFrameAndSend(port);
}

int SERIALCMDS_SendLanguageFileBlock(int port, const uint8_t* block)
{
    DebugPrintf("SERIALCMDS_SendLanguageFile\r\n");
    SERIALCMDS_BeginFrame(SET_LANGUAGE_FILE_BLOCK, kFrameOverheadBytes + kLanguageBlockBytes);
    // A full block is read whatever it holds, so a shorter last piece has to be padded by the
    // caller.
    TXBuffer_AddByteArray(block, kLanguageBlockBytes);
    return EndFrameAndSend(port);
}
