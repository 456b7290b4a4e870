/*
 * Sends and receives framed messages over a serial port and keeps what was last received for
 * callers that poll. A sender begins a frame, appends its fields, ends it and then calls the send
 * routine, in that order. A receiver arms a trigger and polls; a poll takes at most one frame
 * through the preamble, length and CRC checks before its command updates the shared state. That
 * state is one set for all ports, so one exchange has to be finished before another is started.
 */
#include "link/serialcmds.h"

#include "link/msgbuffer.h"
#include "package/littleendian.h"
#include "package/results.h"
#include "platform/events.h"
#include "platform/rs232.h"
#include "platform/utility.h"
#include "process/applog.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace {

std::array<uint8_t, kRxFrameBytes> gaucRxFrame {};
uint16_t gusLastCommand = 0;
uint16_t gusTriggerCommand = 0;
int giCommandTriggered = 0;
signed char gcCmdAckResponse = 0;
uint16_t gusCmdAckErrorCode = 0;

void SERIALCMDS_SetLastCommand(uint16_t command)
{
    gusLastCommand = command;
    // The trigger command starts at 0, which no recorded command equals, so nothing fires before
    // one is armed. It stays armed after firing, and a second matching frame raises the flag
    // again.
    if (command == gusTriggerCommand)
        giCommandTriggered = 1;
}

}  // namespace

// The length is written before the fields and is not compared with what is appended later, so the
// caller must count exactly: 9 bytes of overhead plus its payload.
void SERIALCMDS_BeginFrame(uint16_t command, int length)
{
    TXBuffer_Reset();
    TXBuffer_AddByteArray(kFramePreamble, sizeof kFramePreamble);
    TXBuffer_AddUint16(command);
    TXBuffer_AddUint16(length);
}

void SERIALCMDS_EndFrame()
{
    TXBuffer_AddUint16(CRC_ComputeCRC16Checksum(TXBuffer_GetAt(0), static_cast<uint16_t>(TXBuffer_GetIndex())));
}

bool SERIALCMDS_HasPreamble(const uint8_t* bytes)
{
    return std::equal(std::begin(kFramePreamble), std::end(kFramePreamble), bytes);
}

namespace {

constexpr int kCommandOffset = 3;
constexpr int kLengthOffset = 5;

}  // namespace

FrameHeader SERIALCMDS_ReadHeader(const uint8_t* bytes)
{
    // Reads bytes 3 to 6 without looking at the preamble; checking that is left to the caller.
    return {RXBuffer_GetUint16(bytes + kCommandOffset), RXBuffer_GetUint16(bytes + kLengthOffset)};
}

void SERIALCMDS_WriteHeader(uint8_t* bytes, uint16_t command, uint16_t length)
{
    std::copy(std::begin(kFramePreamble), std::end(kFramePreamble), bytes);
    LE_PutUint16(bytes + kCommandOffset, command);
    LE_PutUint16(bytes + kLengthOffset, length);
}

int SERIALCMDS_CheckForRxData(int port)
{
    // Failures are handled here by return code, so library error breaks are off meanwhile. The old
    // setting is put back at the single exit, which an early return would skip.
    int previousBreak = SetBreakOnLibraryErrors(0);
    bool error = false;
    bool flush = false;

    int waiting = GetInQLen(port);
    if (waiting < 0) {
        LogPrintf("SERIALCMDS_CheckForRxData::GetInQLen=%ld", static_cast<long>(waiting));
        DebugPrintf("CheckForRxData :: COM InQ Error\n");
        error = true;
    } else if (waiting >= kInputQueueLimitBytes) {
        // More than any exchange leaves waiting: a flooded line, whose input is given up whole.
        LogPrintf("SERIALCMDS_CheckForRxData::Input Queue Full=%ld", static_cast<long>(waiting));
        flush = true;
    } else if (waiting >= kFrameHeaderBytes) {
        // Reading the header removes it from the queue, so the rest must be dealt with in this
        // same call; the next one would look for a preamble in the middle of a frame.
        int got = ComRd(port, reinterpret_cast<char*>(gaucRxFrame.data()), kFrameHeaderBytes);
        if (got < 0) {
            LogPrintf("SERIALCMDS_CheckForRxData::ComRd=%ld", static_cast<long>(got));
            DebugPrintf("CheckForRxData :: COM Rd Error\n");
            error = true;
        } else if (!SERIALCMDS_HasPreamble(gaucRxFrame.data())) {
            DebugPrintf("CheckForRxData :: Preamble Data Error\n");
            LogPrintf("SERIALCMDS_CheckForRxData::Preamble Data Error");
            flush = true;
        } else {
            const FrameHeader header = SERIALCMDS_ReadHeader(gaucRxFrame.data());
            if (header.usLength > kRxFrameBytes || header.usLength < kFrameHeaderBytes) {
                // More than the receive buffer holds, or less than a header: no frame, refused like
                // a bad preamble (an answer that follows is still waited for).
                DebugPrintf("CheckForRxData :: Length Error\n");
                LogPrintf("SERIALCMDS_CheckForRxData::Length Error=%u", static_cast<unsigned>(header.usLength));
                flush = true;
            } else {
                const unsigned rest = static_cast<unsigned>(header.usLength - kFrameHeaderBytes);
                const int wanted = rest > static_cast<unsigned>(kRxFrameBytes) ? kRxFrameBytes + 1 : static_cast<int>(rest);
                // A 12-byte acknowledgement leaves 12 - 7 = 5 bytes to wait for. The wait
                // dispatches events, and a handler that started another reception would overwrite
                // the header kept in gaucRxFrame.
                int now = SERIALCMDS_WaitForInput(port, wanted, Timer() + kFrameRestTimeoutSeconds);
                if (now < 0) {
                    LogPrintf("SERIALCMDS_CheckForRxData::GetInQLen=%ld", static_cast<long>(now));
                    DebugPrintf("CheckForRxData :: Read Header Error\n");
                    error = true;
                } else if (now < wanted) {
                    LogPrintf("SERIALCMDS_CheckForRxData::Timeout Error");
                    DebugPrintf("CheckForRxData :: Read Header Timeout Error\n");
                    error = true;
                }
                if (!error) {
                    int read = ComRd(port, reinterpret_cast<char*>(&gaucRxFrame[kFrameHeaderBytes]), static_cast<int>(rest));
                    if (read < 0) {
                        LogPrintf("SERIALCMDS_CheckForRxData::ComRd=%ld", static_cast<long>(read));
                        DebugPrintf("CheckForRxData :: COM Rd Error\n");
                        error = true;
                    } else if (CRC_ComputeCRC16Checksum(gaucRxFrame.data(), header.usLength) != 0) {
                        // The queue is left alone here: the bytes this frame announced were
                        // already asked for, and a good frame may stand behind them.
                        DebugPrintf("CheckForRxData :: CRC Error\n");
                        LogPrintf("SERIALCMDS_CheckForRxData::CRC Error");
                    } else if (header.usCommand == CMD_ACK && header.usLength < kCmdAckLeastBytes) {
                        // Its response would be read from its CRC or from an earlier frame.
                        DebugPrintf("CheckForRxData :: Short Frame\n");
                        LogPrintf("SERIALCMDS_CheckForRxData::Short Frame=%u", static_cast<unsigned>(header.usLength));
                    } else {
                        SERIALCMDS_ProcessReceivedCommand(header, gaucRxFrame.data());
                    }
                }
            }
        }
    }
    // In both cases the start of the next frame is no longer known, so the queue is emptied, but
    // only error reaches the caller as a failure.
    if (error || flush)
        FlushInQ(port);
    SetBreakOnLibraryErrors(previousBreak);
    return error ? RESULT_FAILED : RESULT_OK;
}

void SERIALCMDS_ProcessReceivedCommand(const FrameHeader& header, const uint8_t* frame)
{
    const bool recordedOnly = std::find(std::begin(kRecordedOnlyCommands), std::end(kRecordedOnlyCommands), header.usCommand) !=
                              std::end(kRecordedOnlyCommands);
    if (header.usCommand == CMD_ACK) {
        gcCmdAckResponse = static_cast<signed char>(frame[kCmdAckResponseOffset]);
        // The error code as far as the frame holds it: none in 10 bytes, its low byte in 11.
        const int codeBytes = std::min(2, header.usLength - kCmdAckLeastBytes);
        gusCmdAckErrorCode = codeBytes == 2   ? RXBuffer_GetUint16(&frame[kCmdAckErrorCodeOffset])
                             : codeBytes == 1 ? frame[kCmdAckErrorCodeOffset]
                                              : 0;
        // Comes after the response and error code are stored, so a caller that sees the trigger
        // reads the values of that same frame.
        SERIALCMDS_SetLastCommand(header.usCommand);
    } else if (header.usCommand == STATUS_MSG || recordedOnly) {
        SERIALCMDS_SetLastCommand(header.usCommand);
    } else {
        // An unrecognised command erases the last one but leaves the trigger flag and the
        // acknowledgement values as they were.
        gusLastCommand = 0;
    }
}

uint16_t SERIALCMDS_GetLastCommand()
{
    return gusLastCommand;
}

void SERIALCMDS_ResetLastCommand()
{
    gusLastCommand = 0;
    gcCmdAckResponse = 0;
    gusCmdAckErrorCode = 0;
}

void SERIALCMDS_SetCommandTrigger(uint16_t command)
{
    // Arming drops a flag and acknowledgement values left from an earlier exchange, so they cannot
    // pass for the new answer. The last command is kept; SERIALCMDS_ResetLastCommand clears that.
    gusTriggerCommand = command;
    giCommandTriggered = 0;
    gcCmdAckResponse = 0;
    gusCmdAckErrorCode = 0;
}

int SERIALCMDS_GetCommandTriggered()
{
    int triggered = giCommandTriggered;
    giCommandTriggered = 0;
    return triggered;
}

signed char SERIALCMDS_GetCmdAckResponse()
{
    return gcCmdAckResponse;
}

uint16_t SERIALCMDS_GetCmdAckErrorCode()
{
    return gusCmdAckErrorCode;
}

int SERIALCMDS_SendMessage(int port)
{
    // Once a field was refused, the header's length and the CRC no longer describe the intended
    // message, so nothing is written.
    if (TXBuffer_Overflowed()) {
        LogPrintf("SERIALCMDS_SendMessage::TX Buffer Overflow");
        return RESULT_FAILED;
    }
    int previousBreak = SetBreakOnLibraryErrors(0);
    bool failed = false;
    int written = ComWrt(port, reinterpret_cast<const char*>(TXBuffer_GetAt(0)), TXBuffer_GetIndex());
    if (written < 0) {
        LogPrintf("SERIALCMDS_SendMessage::ComWrt=%ld", static_cast<long>(written));
        failed = true;
    } else {
        int drained = SERIALCMDS_WaitForOutputDrained(port, written, kApplicationBaudRate);
        if (drained == SERIALCMDS_DRAIN_TIMEOUT) {
            LogPrintf("SERIALCMDS_SendMessage::Drain Timeout");
            failed = true;
        } else if (drained < 0) {
            LogPrintf("SERIALCMDS_SendMessage::GetOutQLen=%ld", static_cast<long>(drained));
            failed = true;
        }
        // The pause also follows a failed drain; only a failed write skips it.
        Delay(kAfterSendDelaySeconds);
    }
    SetBreakOnLibraryErrors(previousBreak);
    return failed ? RESULT_FAILED : RESULT_OK;
}

int SERIALCMDS_WaitForInput(int port, int bytes, double deadline)
{
    for (;;) {
        int waiting = GetInQLen(port);
        // The queue is looked at before the clock, so data already waiting counts even when the
        // deadline has passed, and a request for 0 bytes returns at once.
        if (waiting < 0 || waiting >= bytes || Timer() >= deadline)
            return waiting;
        WaitForEvents(deadline);
    }
}

int SERIALCMDS_WaitForOutputDrained(int port, int bytes, long baudRate)
{
    // A full buffer of 2048 bytes at 460800 baud takes 20480 / 460800, about 0.044 s, so its limit
    // is about 1.044 s.
    const double deadline = Timer() + bytes * 10.0 / static_cast<double>(baudRate) + kDrainMarginSeconds;
    for (;;) {
        int pending = GetOutQLen(port);
        if (pending <= 0)
            return pending;
        if (Timer() >= deadline)
            return SERIALCMDS_DRAIN_TIMEOUT;
        WaitForEvents(deadline);
    }
}
