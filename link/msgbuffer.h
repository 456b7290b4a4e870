// The one transmit buffer in which every framed message is built, the little-endian readers for
// received fields, and the CRC-16/MODBUS that protects every frame. A message is built from byte 0,
// closed with its CRC and sent before the next one is begun.
// The buffer is never overrun: an operation that would go past its 2048 bytes changes nothing,
// returns 0 (GetAt: null) and marks the message as overflowed until the next reset; a sender must
// not send an overflowed message.
#pragma once

#include <cstdint>

constexpr int kTxBufferBytes = 2048;

void TXBuffer_Reset();
uint8_t* TXBuffer_GetAt(int position);
int TXBuffer_SetIndex(int position);
int TXBuffer_MoveIndex(int count);
int TXBuffer_GetIndex();
int TXBuffer_CopyAt(int position, const void* source, int count);
int TXBuffer_AddUint8(uint8_t value);
int TXBuffer_AddUint16(int value);
int TXBuffer_AddUint32(int value);
int TXBuffer_AddByteArray(const void* source, int count);
// True when something was refused since the last reset.
bool TXBuffer_Overflowed();

uint8_t RXBuffer_GetUint8(const uint8_t* field);
uint16_t RXBuffer_GetUint16(const uint8_t* field);
uint32_t RXBuffer_GetUint32(const uint8_t* field);

// CRC-16/MODBUS: reflected 0xA001, initial 0xFFFF, no final XOR. Over a message followed by its own
// CRC (low byte first) the result is 0.
uint16_t CRC_ComputeCRC16Checksum(const uint8_t* data, uint16_t length);
