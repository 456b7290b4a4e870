/*
 * Holds the single outgoing message with its write index, and converts fields to and from
 * little-endian bytes. Every append goes through one bounds check, which lets the whole field in
 * or refuses it and sets a flag that only a reset clears. The CRC routine works on the bytes it is
 * given, through a table computed at compile time, and so serves sending and receiving alike.
 */
#include "link/msgbuffer.h"
#include "package/littleendian.h"

#include <array>
#include <cstring>

namespace {

std::array<uint8_t, kTxBufferBytes> gaucTxBuffer {};
int giTxBufferIdx = 0;
// Stays set after a refusal, because a later, shorter field may still fit and the message would
// then have a hole that its index does not show.
bool gbTxOverflow = false;

constexpr std::array<uint16_t, 256> MakeCrcTable()
{
    std::array<uint16_t, 256> table {};
    for (int i = 0; i < 256; ++i) {
        uint16_t crc = static_cast<uint16_t>(i);
        // Works from the low bit up: for 0x80, seven plain shifts leave 1 and the eighth step
        // gives 0xA001, so entry 128 is 0xA001.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
        table[i] = crc;
    }
    return table;
}

constexpr std::array<uint16_t, 256> kCrcTable = MakeCrcTable();
static_assert(kCrcTable[1] == 0xC0C1 && kCrcTable[7] == 0xC241 && kCrcTable[255] == 0x4040);

// Whether count more bytes fit behind the write index; a refusal marks the message.
bool Fits(int count)
{
    // Comparing with the room left, instead of adding to the index, keeps a huge count from
    // overflowing. At index 2040, 8 bytes fit and 9 do not.
    if (count < 0 || count > kTxBufferBytes - giTxBufferIdx) {
        gbTxOverflow = true;
        return false;
    }
    return true;
}

int Append(const uint8_t* bytes, int count)
{
    if (!Fits(count))
        return 0;
    std::memcpy(gaucTxBuffer.data() + giTxBufferIdx, bytes, static_cast<size_t>(count));
    giTxBufferIdx += count;
    return count;
}

}  // namespace

void TXBuffer_Reset()
{
    gaucTxBuffer.fill(0);
    giTxBufferIdx = 0;
    gbTxOverflow = false;
}

uint8_t* TXBuffer_GetAt(int position)
{
    if (position < 0 || position >= kTxBufferBytes)
        return nullptr;
    return gaucTxBuffer.data() + position;
}

int TXBuffer_SetIndex(int position)
{
    // The end itself, 2048, is a valid index (a full buffer), although TXBuffer_GetAt gives no
    // pointer there.
    if (position < 0 || position > kTxBufferBytes) {
        gbTxOverflow = true;
        return 0;
    }
    giTxBufferIdx = position;
    return position;
}

int TXBuffer_MoveIndex(int count)
{
    if (Fits(count))
        giTxBufferIdx += count;
    return giTxBufferIdx;
}

int TXBuffer_GetIndex()
{
    return giTxBufferIdx;
}

int TXBuffer_CopyAt(int position, const void* source, int count)
{
    TXBuffer_SetIndex(position);
    Append(static_cast<const uint8_t*>(source), count);
    return giTxBufferIdx;
}

int TXBuffer_AddUint8(uint8_t value)
{
    return Append(&value, 1);
}

int TXBuffer_AddUint16(int value)
{
    uint8_t bytes[2];
    LE_PutUint16(bytes, static_cast<uint32_t>(value));
    return Append(bytes, 2);
}

int TXBuffer_AddUint32(int value)
{
    uint8_t bytes[4];
    LE_PutUint32(bytes, static_cast<uint32_t>(value));
    return Append(bytes, 4);
}

int TXBuffer_AddByteArray(const void* source, int count)
{
    return Append(static_cast<const uint8_t*>(source), count);
}

bool TXBuffer_Overflowed()
{
    return gbTxOverflow;
}

uint8_t RXBuffer_GetUint8(const uint8_t* field)
{
    return field[0];
}

uint16_t RXBuffer_GetUint16(const uint8_t* field)
{
    return LE_GetUint16(field);
}

uint32_t RXBuffer_GetUint32(const uint8_t* field)
{
    return LE_GetUint32(field);
}

uint16_t CRC_ComputeCRC16Checksum(const uint8_t* data, uint16_t length)
{
    uint16_t crc = 0xFFFF;
    for (uint16_t i = 0; i < length; ++i)
        crc = static_cast<uint16_t>((crc >> 8) ^ kCrcTable[(crc ^ data[i]) & 0xFF]);
    return crc;
}
