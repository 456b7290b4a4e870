/*
 * Checks the buffer that outgoing messages are built in, the checksum that closes them and the
 * readers for received bytes. The transmit buffer is shared, with a write index and an overflow
 * flag, so the tests that use it begin with TXBuffer_Reset; appends then move the index, and Built
 * copies what lies before it.
 */
#include "link/msgbuffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Built()
{
    return std::vector<uint8_t>(TXBuffer_GetAt(0), TXBuffer_GetAt(0) + TXBuffer_GetIndex());
}

uint16_t Crc(const std::string& text)
{
    return CRC_ComputeCRC16Checksum(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint16_t>(text.size()));
}

}  // namespace

TEST(Crc16, KnownVectors)
{
    EXPECT_EQ(Crc("123456789"), 0x4B37);
    EXPECT_EQ(Crc("abc"), 0x5749);
    // No bytes leave the starting value, 0xFFFF, with no final inversion.
    EXPECT_EQ(Crc(""), 0xFFFF);
}

TEST(Crc16, MessageFollowedByItsCrcLeavesZero)
{
    // The second text needs its length of 7 given, since its last byte is a zero.
    for (const std::string& text :
         {std::string("123456789"), std::string("\x02\x55\x55\x28\x82\x09\x00", 7), std::string(1500, '\xA5')}) {
        TXBuffer_Reset();
        TXBuffer_AddByteArray(text.data(), static_cast<int>(text.size()));
        // The argument is worked out before the append, so the checksum covers the message alone;
        // low byte first is the order that makes the check over both come to 0.
        TXBuffer_AddUint16(CRC_ComputeCRC16Checksum(TXBuffer_GetAt(0), static_cast<uint16_t>(TXBuffer_GetIndex())));
        EXPECT_EQ(CRC_ComputeCRC16Checksum(TXBuffer_GetAt(0), static_cast<uint16_t>(TXBuffer_GetIndex())), 0) << text.size();
    }
}

TEST(Crc16, RequestFrameMatchesTheKnownBytes)
{
    TXBuffer_Reset();
    TXBuffer_AddUint8(0x02);
    TXBuffer_AddUint8(0x55);
    TXBuffer_AddUint8(0x55);
    TXBuffer_AddUint16(0x8228);
    TXBuffer_AddUint16(9);
    TXBuffer_AddUint16(CRC_ComputeCRC16Checksum(TXBuffer_GetAt(0), static_cast<uint16_t>(TXBuffer_GetIndex())));
    // The checksum 0x1197 goes out as 97 11.
    EXPECT_EQ(Built(), (std::vector<uint8_t> {0x02, 0x55, 0x55, 0x28, 0x82, 0x09, 0x00, 0x97, 0x11}));
}

TEST(TxBuffer, AppendsAreLittleEndianAndReturnTheirWidth)
{
    TXBuffer_Reset();
    EXPECT_EQ(TXBuffer_AddUint8(0x7F), 1);
    EXPECT_EQ(TXBuffer_AddUint16(0x8228), 2);
    EXPECT_EQ(TXBuffer_AddUint32(1420), 4);
    EXPECT_EQ(TXBuffer_AddUint16(0x12345), 2);  // the low 16 bits only
    const uint8_t bytes[] = {9, 8, 7};
    EXPECT_EQ(TXBuffer_AddByteArray(bytes, 3), 3);
    EXPECT_EQ(Built(), (std::vector<uint8_t> {0x7F, 0x28, 0x82, 0x8C, 0x05, 0x00, 0x00, 0x45, 0x23, 9, 8, 7}));
    EXPECT_FALSE(TXBuffer_Overflowed());
}

TEST(TxBuffer, ResetThenMoveLeavesZeros)
{
    TXBuffer_Reset();
    TXBuffer_AddUint32(-1);
    TXBuffer_Reset();
    EXPECT_EQ(TXBuffer_GetIndex(), 0);
    EXPECT_EQ(TXBuffer_MoveIndex(10), 10);
    // If Reset put back the index only, the four FF bytes of the -1 could still stand among these
    // ten.
    EXPECT_EQ(Built(), std::vector<uint8_t>(10, 0));
    EXPECT_EQ(TXBuffer_SetIndex(3), 3);
    const uint8_t bytes[] = {1, 2};
    // The result is the offset after the copied bytes: 3 + 2 = 5.
    EXPECT_EQ(TXBuffer_CopyAt(TXBuffer_GetIndex(), bytes, 2), 5);
    EXPECT_EQ(*TXBuffer_GetAt(3), 1);
    EXPECT_EQ(*TXBuffer_GetAt(4), 2);
}

TEST(TxBuffer, NeverWritesPastItsEnd)
{
    TXBuffer_Reset();
    EXPECT_EQ(TXBuffer_MoveIndex(kTxBufferBytes - 3), kTxBufferBytes - 3);
    EXPECT_EQ(TXBuffer_AddUint16(0xABCD), 2);
    EXPECT_FALSE(TXBuffer_Overflowed());
    EXPECT_EQ(TXBuffer_AddUint16(0xABCD), 0);  // one byte left
    // Two bytes do not fit in the one left: the value is not split, the index stays and the flag
    // is set, while a single byte still goes in afterwards.
    EXPECT_TRUE(TXBuffer_Overflowed());
    EXPECT_EQ(TXBuffer_GetIndex(), kTxBufferBytes - 1);
    EXPECT_EQ(TXBuffer_AddUint8(1), 1);
    EXPECT_EQ(TXBuffer_AddUint32(1), 0);
    EXPECT_EQ(TXBuffer_MoveIndex(1), kTxBufferBytes);
    EXPECT_EQ(TXBuffer_GetAt(kTxBufferBytes), nullptr);
    EXPECT_EQ(TXBuffer_AddByteArray("x", -1), 0);
    TXBuffer_Reset();
    EXPECT_FALSE(TXBuffer_Overflowed());
}

TEST(RxBuffer, ReadersAreLittleEndian)
{
    const uint8_t bytes[] = {0x09, 0x00, 0x8C, 0x05, 0x00, 0x80};
    EXPECT_EQ(RXBuffer_GetUint8(bytes), 9);
    EXPECT_EQ(RXBuffer_GetUint16(bytes), 9);
    EXPECT_EQ(RXBuffer_GetUint16(bytes + 2), 0x058C);
    EXPECT_EQ(RXBuffer_GetUint32(bytes + 2), 0x8000058Cu);
}
