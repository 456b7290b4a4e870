// Framed messages to and from the gauge's application firmware on the port each call names:
//   02 55 55 | command u16 | frame length u16 (whole frame) | payload | CRC-16 u16 of all before it
// Reception is polled, one frame per SERIALCMDS_CheckForRxData call, into a receive state that a
// waiting procedure reads: the last recognised command, the acknowledgement's response and error
// code, and a trigger raised once when the armed command arrives. Results: 0 ok, 3 failure.
#pragma once

#include <cstdint>

constexpr uint16_t CMD_ACK = 0x0201;
constexpr uint16_t STATUS_MSG = 0x020A;
// Messages of the gauge that the tool only records as the last command; it reads nothing of them.
constexpr uint16_t kRecordedOnlyCommands[] = {0x0222, 0x0223, 0x0224, 0x0226};
constexpr uint16_t SET_PROBE_GAIN_SETTINGS = 0x8223;
constexpr uint16_t GET_PROBE_GAIN_SETTINGS = 0x8228;
constexpr uint16_t GET_VPATH_TABLE = 0x8229;
constexpr uint16_t SET_VPATH_TABLE = 0x822A;
constexpr uint16_t SET_PCF = 0x822B;
constexpr uint16_t SET_PCF_DELETE = 0x822D;
constexpr uint16_t SET_LANGUAGE_FILE_BLOCK = 0x822E;
constexpr uint16_t FIRMWARE_BLOCK = 0x9000;
constexpr uint16_t FIRMWARE_BLOCK_ACK = 0x9001;

constexpr long kBootloaderBaudRate = 115200;   // the bootloader's dialogue
constexpr long kApplicationBaudRate = 460800;  // the application firmware's framed protocol

constexpr uint8_t kFramePreamble[3] = {0x02, 0x55, 0x55};
constexpr int kFrameHeaderBytes = 7;    // preamble, command, whole length
constexpr int kFrameOverheadBytes = 9;  // the header and the CRC
constexpr int kRxFrameBytes = 2048;
constexpr int kCmdAckFrameBytes = 12;  // header, response, error code, CRC
constexpr int kCmdAckLeastBytes = 10;  // header, response, CRC: an acknowledgement without its error code
constexpr int kCmdAckResponseOffset = 7;
constexpr int kCmdAckErrorCodeOffset = 8;
constexpr double kFrameRestTimeoutSeconds = 3.0;  // for the rest of a frame once its header is in
constexpr double kAfterSendDelaySeconds = 0.005;  // the line settles before the answer is awaited
// A written frame leaves the output queue within its line time (10 bits a byte) plus this; a queue
// that stays full longer (a stopped or jammed adapter) is a serial failure.
constexpr double kDrainMarginSeconds = 1.0;
constexpr int SERIALCMDS_DRAIN_TIMEOUT = 1;

struct FrameHeader {
    uint16_t usCommand;
    uint16_t usLength;
};

// A frame in the transmit buffer: begun with its header (length: the whole frame's), its fields
// appended by the caller, ended with the CRC of everything before it.
void SERIALCMDS_BeginFrame(uint16_t command, int length);
void SERIALCMDS_EndFrame();
// The frame header at the start of bytes (at least kFrameHeaderBytes); whether it starts with the
// preamble.
bool SERIALCMDS_HasPreamble(const uint8_t* bytes);
FrameHeader SERIALCMDS_ReadHeader(const uint8_t* bytes);
// Writes the preamble, command and whole length at the start of bytes (kFrameHeaderBytes), for a
// frame built outside the transmit buffer.
void SERIALCMDS_WriteHeader(uint8_t* bytes, uint16_t command, uint16_t length);

// Reads and handles at most one frame. 0 when fewer than 7 bytes wait, when a frame was handled,
// and when one was dropped (bad preamble or over-long header: input discarded; bad CRC or an
// acknowledgement too short for its fields: that frame alone); 3 on a serial failure or when a
// frame's rest does not come within 3 seconds. An acknowledgement that holds its response but not
// its error code (10 or 11 bytes) is taken, its error code 0 (or its one byte).
int SERIALCMDS_CheckForRxData(int port);
void SERIALCMDS_ProcessReceivedCommand(const FrameHeader& header, const uint8_t* frame);

uint16_t SERIALCMDS_GetLastCommand();
void SERIALCMDS_ResetLastCommand();
void SERIALCMDS_SetCommandTrigger(uint16_t command);
// The trigger flag, cleared by reading it: a raised flag is seen exactly once.
int SERIALCMDS_GetCommandTriggered();
signed char SERIALCMDS_GetCmdAckResponse();
uint16_t SERIALCMDS_GetCmdAckErrorCode();

// Sends the message built in the transmit buffer and waits until it has left, then 5 ms more.
// A queue that does not drain in time is a failure ("SERIALCMDS_SendMessage::Drain Timeout").
int SERIALCMDS_SendMessage(int port);

// The waits inside a serial exchange. Both dispatch events between looks (so the panel stays alive
// and the wait sleeps on the event loop, which serial data wakes) and end at their deadline.
// Waits until at least `bytes` wait in the input queue or `deadline` (Timer seconds) has passed:
// the count waiting (below `bytes` at the deadline), or a negative code.
int SERIALCMDS_WaitForInput(int port, int bytes, double deadline);
// Waits until the output queue is empty, for at most the line time of `bytes` at `baudRate` plus
// kDrainMarginSeconds: 0, SERIALCMDS_DRAIN_TIMEOUT, or the negative code of a failed look.
int SERIALCMDS_WaitForOutputDrained(int port, int bytes, long baudRate);
