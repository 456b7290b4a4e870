// The senders of the settings commands: each builds its frame in the transmit buffer and writes it
// with SERIALCMDS_SendMessage on the port given; none waits for an answer. Results: 0 written and drained, 3 failure.
//   SET_PROBE_GAIN_SETTINGS  n, then n records of 21 bytes (type, name[8], gains A0 B0 A1 B1 A2 B2)
//   SET_VPATH_TABLE          n, then n records of 135 bytes (type, name[8], u32, u16, 15 pairs of u32)
//   SET_PCF                  lead-in[20], 1420, configuration data[1420]
//   SET_PCF_DELETE           0x00000A11, 20 zero bytes
//   SET_LANGUAGE_FILE_BLOCK  one 2026-byte block as the language transfer fills it
// The table senders sort the loaded table by probe type first and leave it sorted.
#pragma once

#include <cstdint>

constexpr int kLanguageBlockBytes = 2026;
constexpr int kLanguageBlockDataBytes = 2000;

int SERIALCMDS_RequestProbeGainSettings(int port);
int SERIALCMDS_RequestVPathTable(int port);
int SERIALCMDS_SendProbeGainSettings(int port);
int SERIALCMDS_SendVPathTable(int port);
int SERIALCMDS_SendPCFile(int port, const uint8_t* image);
int SERIALCMDS_Send_SET_PCF_DELETE(int port);
int SERIALCMDS_SendLanguageFileBlock(int port, const uint8_t* block);
