#include "procedures/firmwareupdate.h"

#include "app/applog.h"
#include "app/applogic.h"
#include "link/msgbuffer.h"
#include "link/serialcmds.h"
#include "package/firmwareimage.h"
#include "panel/mainpanel.h"
#include "platform/rs232.h"
#include "platform/ui.h"
#include "platform/utility.h"
#include "procedures/exchange.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

constexpr double kBeforeBlockSeconds = 0.05;  // the bootloader needs the line quiet between blocks
constexpr double kAfterWriteSeconds = 0.005;  // then its input is discarded
constexpr double kBeforeTransferSeconds = 0.1;
constexpr double kAnswerTimeoutSeconds = 4.0;
constexpr int kAnswerHeadBytes = 7;
constexpr int kAnswerMaxBytes = 20;
constexpr int kMaxResends = 3;
constexpr std::string_view kLinePrefix = "VX-RQ-BTLDR-V";
constexpr const char* kLineWords[] = {"START", "R-APP", "R-GHX", "R-FAB", "COMPL"};

int giFirmwarePort = 0;
UpdateRegion geSelectedUpdateRegion = UPDATE_REGION_APP;
int giComError = 0;

// "VX-RQ-BTLDR-V%3d-%s\r\n" within the line's 24 bytes: the word, or nothing when not even the
// prefix and a number are there. The word holds at most 7 characters.
bool ParseLine(const char* line, std::string& word)
{
    std::string_view text(line, kBootloaderLineBytes);
    if (text.substr(0, kLinePrefix.size()) != kLinePrefix)
        return false;
    std::size_t at = kLinePrefix.size();
    while (at < text.size() && text[at] == ' ')
        ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        ++at;
    std::size_t digits = 0;
    while (at < text.size() && digits < 3 && text[at] >= '0' && text[at] <= '9') {
        ++at;
        ++digits;
    }
    if (digits == 0)
        return false;
    word.clear();
    if (at < text.size() && text[at] == '-') {
        ++at;
        while (at < text.size() && at < kBootloaderLineBytes && text[at] != ' ' && text[at] != '\r' &&
               text[at] != '\n' && text[at] != '\t' && text[at] != '\0' && word.size() <= 7)
            word.push_back(text[at++]);
    }
    return true;
}

// The written bytes leave within their line time; a queue that stays full is a serial failure,
// logged under the owner's name.
int DrainOutput(const char* owner, int bytes)
{
    int drained = SERIALCMDS_WaitForOutputDrained(giFirmwarePort, bytes, kBootloaderBaudRate);
    if (drained == SERIALCMDS_DRAIN_TIMEOUT) {
        LogPrintf("%s::Drain Timeout", owner);
        return RS_IO_ERROR;
    }
    if (drained < 0)
        LogPrintf("%s::GetOutQLen=%ld", owner, static_cast<long>(drained));
    return drained;
}

enum class BlockStep { Send, Wait, Finished };

}  // namespace

int FIRMWAREUPDATE_CheckGaugeBootloaderMessage(int index)
{
    int waiting = GetInQLen(giFirmwarePort);
    if (waiting < 0) {
        giComError = waiting;
        LogPrintf("FIRMWAREUPDATE_CheckGaugeBootloaderMessage::GetInQLen=%ld", static_cast<long>(waiting));
        DebugPrintf("FIRMWAREUPDATE_CheckGaugeBootloaderMessage::Comm Rd Error\r\n");
        return 1;
    }
    if (waiting < kBootloaderLineBytes)
        return 1;
    char line[kBootloaderLineBytes];
    int got = ComRd(giFirmwarePort, line, kBootloaderLineBytes);
    if (got < 0) {
        giComError = got;
        LogPrintf("FIRMWAREUPDATE_CheckGaugeBootloaderMessage::ComRd=%ld", static_cast<long>(got));
        DebugPrintf("FIRMWAREUPDATE_CheckGaugeBootloaderMessage::Comm Rd Error\r\n");
        return 1;
    }
    std::string word;
    if (got < kBootloaderLineBytes || !ParseLine(line, word)) {
        int flushed = FlushInQ(giFirmwarePort);
        if (flushed < 0) {
            giComError = flushed;
            DebugPrintf("FIRMWAREUPDATE_CheckGaugeBootloaderMessage::Comm Error\r\n");
        }
        return 1;
    }
    return (index >= 0 && index <= 4 && word == kLineWords[index]) ? 0 : 1;
}

void FIRMWAREUPDATE_SendUpdateFirmwareCommand(int region)
{
    char command[16];
    std::snprintf(command, sizeof command, "VX-RQ-UPDATE%c\r\n", static_cast<char>('0' + region));
    int written = ComWrt(giFirmwarePort, command, 15);
    if (written < 0) {
        giComError = written;
        LogPrintf("FIRMWAREUPDATE_SendUpdateFirmwareCommand::ComWrt=%ld", static_cast<long>(written));
        return;
    }
    if (int drained = DrainOutput("FIRMWAREUPDATE_SendUpdateFirmwareCommand", written); drained < 0) {
        giComError = drained;
        return;
    }
    Delay(kAfterWriteSeconds);
    int flushed = FlushInQ(giFirmwarePort);
    if (flushed < 0) {
        giComError = flushed;
        LogPrintf("FIRMWAREUPDATE_SendUpdateFirmwareCommand::FlushInQ=%ld", static_cast<long>(flushed));
    }
}

int FIRMWAREUPDATE_TransferImageToGauge()
{
    const FirmwareImage& image = gsFirmwareImage;
    if (image.iByteSize == 0)
        return 1;
    DebugPrintf("FIRMWAREUPDATE_TransferImageToGauge\r\n");
    int previousBreak = SetBreakOnLibraryErrors(0);

    const int blocks = image.iByteSize / kFirmwareBlockBytes + (image.iByteSize % kFirmwareBlockBytes ? 1 : 0);
    int block = 0;
    int accepted = 0;
    int resends = 0;
    double sentAt = 0;
    bool aborted = false;
    bool serialError = false;
    BlockStep step = BlockStep::Send;
    char text[64];
    std::array<uint8_t, kAnswerMaxBytes> answer {};
    MAINPANEL_ProgressBarUpdate(0);
    MAINPANEL_ProgressBarSetMax(blocks);

    // A fault of the answer: say so and send the block again.
    auto resend = [&](const char* format, const char* debug) {
        std::snprintf(text, sizeof text, format, block);
        MAINPANEL_UpdateStatusText(text);
        DebugPrintf("%s", debug);
        ++resends;
        step = BlockStep::Send;
    };

    while (step != BlockStep::Finished && !aborted && !serialError) {
        ProcessSystemEvents();
        if (APPLOGIC_GetAbort() != 0)
            aborted = true;
        const int length = std::min(image.iByteSize - accepted, kFirmwareBlockBytes);

        if (step == BlockStep::Send) {
            Delay(kBeforeBlockSeconds);
            TXBuffer_Reset();
            TXBuffer_AddUint8(0x02);
            TXBuffer_AddUint8(0x55);
            TXBuffer_AddUint8(0x55);
            TXBuffer_AddUint16(FIRMWARE_BLOCK);
            TXBuffer_AddUint16(kFirmwareBlockFrameBytes);
            TXBuffer_AddUint16(block);
            TXBuffer_AddUint16(blocks);
            TXBuffer_AddUint16(length);
            TXBuffer_AddUint32(image.iByteSize);
            TXBuffer_CopyAt(TXBuffer_GetIndex(), image.aucImage + accepted, length);
            if (length < kFirmwareBlockBytes)
                TXBuffer_MoveIndex(kFirmwareBlockBytes - length);
            TXBuffer_AddUint16(CRC_ComputeCRC16Checksum(TXBuffer_GetAt(0), static_cast<uint16_t>(TXBuffer_GetIndex())));
            int written = ComWrt(giFirmwarePort, reinterpret_cast<const char*>(TXBuffer_GetAt(0)), TXBuffer_GetIndex());
            if (written < 0) {
                serialError = true;
                LogPrintf("FIRMWAREUPDATE_TransferImageToGauge::ComWrt=%ld", static_cast<long>(written));
                DebugPrintf("FIRMWAREUPDATE_TransferImageToGauge::ComWrt=%ld", static_cast<long>(written));
            } else {
                const bool drained = DrainOutput("FIRMWAREUPDATE_TransferImageToGauge", written) == 0;
                if (drained)
                    Delay(kAfterWriteSeconds);
                const int flushed = drained ? FlushInQ(giFirmwarePort) : 0;
                if (flushed < 0)
                    LogPrintf("FIRMWAREUPDATE_TransferImageToGauge::FlushInQ=%ld", static_cast<long>(flushed));
                if (!drained || flushed < 0) {
                    serialError = true;
                } else {
                    sentAt = Timer();
                    step = BlockStep::Wait;
                }
            }
        } else if (step == BlockStep::Wait) {
            bool handled = false;
            int waiting = GetInQLen(giFirmwarePort);
            if (waiting < 0) {
                serialError = true;
                LogPrintf("FIRMWAREUPDATE_TransferImageToGauge::GetInQLen=%ld", static_cast<long>(waiting));
            } else if (waiting >= kAnswerHeadBytes) {
                DebugPrintf("RXQ >= 7\r\n");
                int got = ComRd(giFirmwarePort, reinterpret_cast<char*>(answer.data()), kAnswerHeadBytes);
                if (got < 0) {
                    serialError = true;
                    LogPrintf("FIRMWAREUPDATE_TransferImageToGauge::ComRd=%ld", static_cast<long>(got));
                    DebugPrintf("FIRMWAREUPDATE_TransferImageToGauge::ComRd=%ld", static_cast<long>(got));
                } else if (answer[0] == 0x02) {
                    const uint16_t command = RXBuffer_GetUint16(&answer[3]);
                    const uint16_t frameLength = RXBuffer_GetUint16(&answer[5]);
                    if (frameLength > kAnswerMaxBytes) {
                        serialError = true;
                        LogPrintf("FIRMWAREUPDATE_TransferImageToGauge::Size Error");
                        DebugPrintf("FIRMWAREUPDATE_TransferImageToGauge::Size Error");
                    } else {
                        // A length below the head is never satisfied: the answer time-out ends the wait.
                        const int rest = frameLength - kAnswerHeadBytes;
                        const int now =
                            rest < 0 ? 0 : SERIALCMDS_WaitForInput(giFirmwarePort, rest, sentAt + kAnswerTimeoutSeconds);
                        if (now < 0) {
                            serialError = true;
                            LogPrintf("FIRMWAREUPDATE_TransferImageToGauge::GetInQLen=%ld", static_cast<long>(now));
                        } else if (rest < 0 || now < rest) {
                            resend("RX Timeout at Block %1d\r\n", "WAIT ACK - Timeout\r\n");
                            handled = true;
                        } else if ((got = ComRd(giFirmwarePort, reinterpret_cast<char*>(&answer[kAnswerHeadBytes]), rest)) < 0) {
                            serialError = true;
                            LogPrintf("FIRMWAREUPDATE_TransferImageToGauge::ComRd=%ld", static_cast<long>(got));
                            DebugPrintf("FIRMWAREUPDATE_TransferImageToGauge::ComRd=%ld", static_cast<long>(got));
                        } else {
                            handled = true;
                            const uint16_t storedCrc = RXBuffer_GetUint16(&answer[frameLength - 2]);
                            const uint16_t answeredBlock = RXBuffer_GetUint16(&answer[7]);
                            if (frameLength < 10 ||
                                storedCrc != CRC_ComputeCRC16Checksum(answer.data(), static_cast<uint16_t>(frameLength - 2))) {
                                resend("CRC Failed at Block %1d\r\n", "WAIT ACK - CRC Error\r\n");
                            } else if (command != FIRMWARE_BLOCK_ACK) {
                                resend("CMD Error at Block %1d\r\n", "WAIT ACK - Command Error\r\n");
                            } else if (answeredBlock != block) {
                                handled = false;  // an answer for another block is ignored
                            } else if (answer[9] == kBlockAccepted) {
                                resends = 0;
                                accepted += length;
                                if (accepted >= image.iByteSize)
                                    step = BlockStep::Finished;
                                else {
                                    ++block;
                                    step = BlockStep::Send;
                                }
                                MAINPANEL_ProgressBarUpdate(block);
                            } else {
                                resend("Block %1d Error\r\n", "WAIT ACK - NAK - Resending\r\n");
                            }
                        }
                    }
                }
            }
            if (!serialError && !handled && Timer() - sentAt > kAnswerTimeoutSeconds)
                resend("RX Timeout at Block %1d\r\n", "WAIT ACK - Timeout\r\n");
            if (resends > kMaxResends) {
                std::snprintf(text, sizeof text, "Aborted at Block %1d\r\n", block);
                MAINPANEL_UpdateStatusText(text);
                aborted = true;
                step = BlockStep::Finished;
            }
        }
        if (serialError)
            aborted = true;
    }
    if (aborted)
        MAINPANEL_UpdateStatusText("Transfer Aborted\r\n");
    SetBreakOnLibraryErrors(previousBreak);
    return aborted ? 3 : 0;
}

int FIRMWAREUPDATE_UpdateGauge(int portNumber)
{
    giFirmwarePort = portNumber;
    giComError = 0;
    if (PROCEDURE_ReopenPort("FIRMWAREUPDATE_UpdateGauge", giFirmwarePort, kBootloaderBaudRate, false) != 0)
        return 3;

    enum class Step { WaitForStart, Ready, WaitForCompletion } step = Step::WaitForStart;
    geSelectedUpdateRegion = UPDATE_REGION_APP;
    bool done = false;
    bool failed = false;
    while (!done && !failed) {
        ProcessSystemEvents();
        if (APPLOGIC_GetAbort() != 0)
            failed = true;
        switch (step) {
        case Step::WaitForStart:
            if (FIRMWAREUPDATE_CheckGaugeBootloaderMessage(0) == 0) {
                DebugPrintf("Got GaugeBootloaderMessage\r\n");
                giComError = FlushInQ(giFirmwarePort);
                if (giComError == 0) {
                    geSelectedUpdateRegion = UPDATE_REGION_APP;
                    FIRMWAREUPDATE_SendUpdateFirmwareCommand(geSelectedUpdateRegion);
                    step = Step::Ready;
                }
            }
            break;
        case Step::Ready:
            // The transfer starts as soon as no ready line is waiting; one that is waiting is consumed.
            if (FIRMWAREUPDATE_CheckGaugeBootloaderMessage(geSelectedUpdateRegion + 1) != 0) {
                giComError = FlushInQ(giFirmwarePort);
                if (giComError == 0) {
                    Delay(kBeforeTransferSeconds);
                    // A bootloader that was given up on never reports completion: nothing waits for it.
                    if (FIRMWAREUPDATE_TransferImageToGauge() != 0) {
                        LogPrintf("FIRMWAREUPDATE_UpdateGauge::Transfer Failed");
                        failed = true;
                    }
                    step = Step::WaitForCompletion;
                }
            }
            break;
        case Step::WaitForCompletion:
            if (FIRMWAREUPDATE_CheckGaugeBootloaderMessage(4) == 0) {
                giComError = FlushInQ(giFirmwarePort);
                if (giComError == 0)
                    done = true;
            }
            break;
        }
        if (giComError != 0) {
            failed = true;
            LogPrintf("FIRMWAREUPDATE_UpdateGauge::Com Error");
        }
    }
    return (giComError != 0 || failed) ? 3 : 0;
}
