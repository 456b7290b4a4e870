#include "procedures/firmwareupdate.h"

#include "link/msgbuffer.h"
#include "link/serialcmds.h"
#include "package/firmwareimage.h"
#include "package/results.h"
#include "platform/events.h"
#include "platform/rs232.h"
#include "platform/utility.h"
#include "procedures/exchange.h"
#include "process/applog.h"
#include "process/mainpanel.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

namespace {

constexpr double kBeforeBlockSeconds = 0.05;  // the bootloader needs the line quiet between blocks
constexpr double kAfterWriteSeconds = 0.005;  // after the update command, before its input is discarded
constexpr double kBeforeTransferSeconds = 0.1;
constexpr double kAnswerTimeoutSeconds = 4.0;
// The bootloader reports completion as soon as it has taken the last block, before the gauge
// starts its new firmware; one silent this long after it accepted the last block will not.
constexpr double kCompletionWaitSeconds = 20.0;
// A bootloader waits about a second for the update command, then starts the old firmware, which
// talks. Bytes that are no start line, coming this long, mean the bootloader was missed.
constexpr double kMissedBootloaderSeconds = 2.0;
// A line at 115200 baud takes 2 ms: a piece of one that waits this long is what is left of a gauge's
// talk before it was switched off, and would hide the start line that comes next.
constexpr double kStaleLineSeconds = 0.1;
constexpr const char* kMissedBootloaderText =
    "The gauge started its firmware before the update could catch it: switch it off and on again";
constexpr int kMaxResends = 3;
constexpr std::string_view kLinePrefix = "VX-RQ-BTLDR-V";
constexpr const char* kLineWords[] = {"START", "R-APP", "R-GHX", "R-FAB", "COMPL"};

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
        while (at < text.size() && at < kBootloaderLineBytes && text[at] != ' ' && text[at] != '\r' && text[at] != '\n' &&
               text[at] != '\t' && text[at] != '\0' && word.size() <= 7)
            word.push_back(text[at++]);
    }
    return true;
}

// The written bytes leave within their line time; a queue that stays full is a serial failure,
// logged under the owner's name.
int DrainOutput(const char* owner, int port, int bytes)
{
    int drained = SERIALCMDS_WaitForOutputDrained(port, bytes, kBootloaderBaudRate);
    if (drained == SERIALCMDS_DRAIN_TIMEOUT) {
        LogPrintf("%s::Drain Timeout", owner);
        return RS_IO_ERROR;
    }
    if (drained < 0)
        LogPrintf("%s::GetOutQLen=%ld", owner, static_cast<long>(drained));
    return drained;
}

// What the bootloader answered to a block, as far as one look at the line tells.
enum class Answer {
    None,  // nothing yet, bytes that are no answer (dropped), or an answer for another block
    Accepted,
    Rejected,
    BadCrc,
    OtherCommand,
    TimedOut,     // no whole answer in time
    SerialError,  // a serial operation failed, or the answer announced more than it can hold
};

// One transfer: the block in flight, what the bootloader has accepted, the resends of this block.
struct Transfer {
    RunState& run;
    const FirmwareImage& image;
    int blocks;
    int block = 0;
    int accepted = 0;  // bytes
    int resends = 0;
    std::map<Answer, int> faults {};  // this block's answers that were no acceptance, by kind
    bool waiting = false;          // for the answer to the block sent at sentAt
    double sentAt = 0;
    bool finished = false;
    double startedAt = 0;
};

TransferFigures gsLastTransfer;

// The block in flight as its frame (link/blockframe.h): the line left quiet first (the window's
// events answered meanwhile), whatever stale bytes wait discarded, then the block written. Nothing
// is discarded after it: a quick bootloader's answer may already be on its way. 0 once it has left.
int SendBlock(const Transfer& transfer)
{
    BlockFrame frame;
    const int bytes = BLOCKFRAME_Build(transfer.image.aucImage, transfer.image.iByteSize, transfer.block, frame);
    PROCEDURE_Pause(kBeforeBlockSeconds);
    int flushed = FlushInQ(transfer.run.giPortNumber);
    if (flushed < 0) {
        LogPrintf("FIRMWAREUPDATE_TransferImageToGauge::FlushInQ=%ld", static_cast<long>(flushed));
        return flushed;
    }
    int written = ComWrt(transfer.run.giPortNumber, reinterpret_cast<const char*>(frame.data()), bytes);
    if (written < 0) {
        LogPrintf("FIRMWAREUPDATE_TransferImageToGauge::ComWrt=%ld", static_cast<long>(written));
        DebugPrintf("FIRMWAREUPDATE_TransferImageToGauge::ComWrt=%ld", static_cast<long>(written));
        return written;
    }
    return DrainOutput("FIRMWAREUPDATE_TransferImageToGauge", transfer.run.giPortNumber, written);
}

struct Resend {
    Answer answer;
    const char* status;  // %1d: the block number
    const char* debug;
};
constexpr Resend kResends[] = {
    {Answer::Rejected, "Block %1d Error\r\n", "WAIT ACK - NAK - Resending\r\n"},
    {Answer::BadCrc, "CRC Failed at Block %1d\r\n", "WAIT ACK - CRC Error\r\n"},
    {Answer::OtherCommand, "CMD Error at Block %1d\r\n", "WAIT ACK - Command Error\r\n"},
    {Answer::TimedOut, "RX Timeout at Block %1d\r\n", "WAIT ACK - Timeout\r\n"},
};

int ReadFailed(int got)
{
    LogPrintf("FIRMWAREUPDATE_TransferImageToGauge::ComRd=%ld", static_cast<long>(got));
    DebugPrintf("FIRMWAREUPDATE_TransferImageToGauge::ComRd=%ld", static_cast<long>(got));
    return got;
}

// Reads the answer whose head is waiting (the rest it waits for, up to the answer time-out).
Answer ReadAnswer(const Transfer& transfer)
{
    std::array<uint8_t, kBlockAnswerMaxBytes> answer {};
    int waiting = GetInQLen(transfer.run.giPortNumber);
    if (waiting < 0) {
        LogPrintf("FIRMWAREUPDATE_TransferImageToGauge::GetInQLen=%ld", static_cast<long>(waiting));
        return Answer::SerialError;
    }
    if (waiting < kBlockAnswerHeadBytes)
        return Answer::None;
    DebugPrintf("RXQ >= 7\r\n");
    int got = ComRd(transfer.run.giPortNumber, reinterpret_cast<char*>(answer.data()), kBlockAnswerHeadBytes);
    if (got < 0)
        return ReadFailed(got), Answer::SerialError;
    if (answer[0] != kFramePreamble[0])
        return Answer::None;
    const FrameHeader header = SERIALCMDS_ReadHeader(answer.data());
    if (header.usLength > kBlockAnswerMaxBytes) {
        LogPrintf("FIRMWAREUPDATE_TransferImageToGauge::Size Error");
        DebugPrintf("FIRMWAREUPDATE_TransferImageToGauge::Size Error");
        PROCEDURE_NoteFailure(transfer.run, Cause::AnswerMalformed, "the gauge's answer to a block was malformed");
        return Answer::SerialError;
    }
    // A length below the head is never satisfied: it is no answer, and the answer's deadline
    // ends the wait for one (the head is dropped, as bytes that are no answer are).
    const int rest = header.usLength - kBlockAnswerHeadBytes;
    if (rest < 0)
        return Answer::None;
    const int now = SERIALCMDS_WaitForInput(transfer.run.giPortNumber, rest, transfer.sentAt + kAnswerTimeoutSeconds);
    if (now < 0) {
        LogPrintf("FIRMWAREUPDATE_TransferImageToGauge::GetInQLen=%ld", static_cast<long>(now));
        return Answer::SerialError;
    }
    if (now < rest)
        return Answer::TimedOut;
    if ((got = ComRd(transfer.run.giPortNumber, reinterpret_cast<char*>(&answer[kBlockAnswerHeadBytes]), rest)) < 0)
        return ReadFailed(got), Answer::SerialError;
    switch (BLOCKFRAME_ReadAnswer(answer.data(), header.usLength, transfer.block)) {
    case BlockAnswer::Accepted:
        return Answer::Accepted;
    case BlockAnswer::Rejected:
        return Answer::Rejected;
    case BlockAnswer::BadCrc:
        return Answer::BadCrc;
    case BlockAnswer::OtherCommand:
        return Answer::OtherCommand;
    default:
        return Answer::None;
    }
}

// "Firmware block 40 of 512 · 0:35 left", the time left from the blocks accepted so far.
void ShowBlockPhase(const Transfer& transfer)
{
    const int done = transfer.finished ? transfer.blocks : transfer.block;
    const double seconds = Timer() - transfer.startedAt;
    char text[96];
    int length = std::snprintf(text, sizeof text, "Firmware block %d of %d", done, transfer.blocks);
    if (done > 0 && seconds > 0) {
        const int left = static_cast<int>((transfer.blocks - done) * seconds / done + 0.5);
        std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length), " \u00b7 %d:%02d left", left / 60,
                      left % 60);
    }
    MAINPANEL_ShowPhase(text);
}

// Why the block was given up, in words that say what its answers were: refusals are refusals,
// answers that failed their check or were of another command say so, and so does silence.
void GiveUpReason(const Transfer& transfer)
{
    const auto count = [&transfer](Answer answer) {
        const auto found = transfer.faults.find(answer);
        return found == transfer.faults.end() ? 0 : found->second;
    };
    const int sends = kMaxResends + 1;
    const std::string block = std::to_string(transfer.block);
    if (count(Answer::Rejected) == sends) {
        PROCEDURE_NoteFailure(transfer.run, Cause::BlockRefused, "the gauge refused a block four times");
        return;
    }
    if (count(Answer::TimedOut) == sends) {
        PROCEDURE_NoteFailure(transfer.run, Cause::BlockDeadline, "no answer from the gauge to a block");
        return;
    }
    Cause cause = Cause::AnswerMalformed;
    std::string reason;
    if (count(Answer::BadCrc) == sends) {
        reason = "the gauge's answers to block " + block + " failed their check four times";
    } else if (count(Answer::OtherCommand) == sends) {
        reason = "the gauge answered block " + block + " with another command four times";
    } else {
        reason = "block " + block + " was not taken in four sends:";
        const char* separator = " ";
        for (const auto& [answer, words] : {std::pair {Answer::Rejected, " refused"}, std::pair {Answer::BadCrc, " failed their check"},
                                            std::pair {Answer::OtherCommand, " of another command"},
                                            std::pair {Answer::TimedOut, " unanswered"}})
            if (const int times = count(answer); times > 0) {
                reason += separator + std::to_string(times) + words;
                separator = ", ";
            }
        // The code of what happened most (a refusal where they tie): the gauge's refusals say no.
        if (count(Answer::Rejected) >= std::max({count(Answer::BadCrc), count(Answer::OtherCommand), count(Answer::TimedOut)}))
            cause = Cause::BlockRefused;
        else if (count(Answer::TimedOut) > std::max(count(Answer::BadCrc), count(Answer::OtherCommand)))
            cause = Cause::BlockDeadline;
    }
    PROCEDURE_NoteFailure(transfer.run, cause, reason);
}

// Acts on an answer: the next block, a resend with its texts, or the end. True when the transfer
// is given up.
bool Settle(Transfer& transfer, Answer answer)
{
    char text[64];
    switch (answer) {
    case Answer::None:
        return false;
    case Answer::SerialError:
        return true;
    case Answer::Accepted:
        transfer.resends = 0;
        transfer.faults.clear();
        transfer.accepted += BLOCKFRAME_Length(transfer.image.iByteSize, transfer.block);
        transfer.waiting = false;
        if (transfer.accepted >= transfer.image.iByteSize)
            transfer.finished = true;
        else
            ++transfer.block;
        MAINPANEL_ProgressBarUpdate(transfer.finished ? transfer.blocks : transfer.block);
        ShowBlockPhase(transfer);
        return false;
    default:
        for (const Resend& resend : kResends) {
            if (resend.answer != answer)
                continue;
            std::snprintf(text, sizeof text, resend.status, transfer.block);
            MAINPANEL_UpdateStatusText(text);
            DebugPrintf("%s", resend.debug);
        }
        transfer.waiting = false;
        ++transfer.faults[answer];
        if (++transfer.resends <= kMaxResends) {
            ++gsLastTransfer.resends;
            return false;
        }
        std::snprintf(text, sizeof text, "Aborted at Block %1d\r\n", transfer.block);
        MAINPANEL_UpdateStatusText(text);
        GiveUpReason(transfer);
        return true;
    }
}

}  // namespace

int FIRMWAREUPDATE_CheckGaugeBootloaderMessage(int port, int index)
{
    int waiting = GetInQLen(port);
    if (waiting < 0) {
        giComError = waiting;
        LogPrintf("FIRMWAREUPDATE_CheckGaugeBootloaderMessage::GetInQLen=%ld", static_cast<long>(waiting));
        DebugPrintf("FIRMWAREUPDATE_CheckGaugeBootloaderMessage::Comm Rd Error\r\n");
        return 1;
    }
    if (waiting < kBootloaderLineBytes)
        return 1;
    char line[kBootloaderLineBytes];
    int got = ComRd(port, line, kBootloaderLineBytes);
    if (got < 0) {
        giComError = got;
        LogPrintf("FIRMWAREUPDATE_CheckGaugeBootloaderMessage::ComRd=%ld", static_cast<long>(got));
        DebugPrintf("FIRMWAREUPDATE_CheckGaugeBootloaderMessage::Comm Rd Error\r\n");
        return 1;
    }
    std::string word;
    if (got < kBootloaderLineBytes || !ParseLine(line, word)) {
        int flushed = FlushInQ(port);
        if (flushed < 0) {
            giComError = flushed;
            DebugPrintf("FIRMWAREUPDATE_CheckGaugeBootloaderMessage::Comm Error\r\n");
        }
        return 1;
    }
    return (index >= 0 && index <= 4 && word == kLineWords[index]) ? 0 : 1;
}

void FIRMWAREUPDATE_SendUpdateFirmwareCommand(int port, int region)
{
    char command[16];
    std::snprintf(command, sizeof command, "VX-RQ-UPDATE%c\r\n", static_cast<char>('0' + region));
    int written = ComWrt(port, command, 15);
    if (written < 0) {
        giComError = written;
        LogPrintf("FIRMWAREUPDATE_SendUpdateFirmwareCommand::ComWrt=%ld", static_cast<long>(written));
        return;
    }
    if (int drained = DrainOutput("FIRMWAREUPDATE_SendUpdateFirmwareCommand", port, written); drained < 0) {
        giComError = drained;
        return;
    }
    Delay(kAfterWriteSeconds);
    int flushed = FlushInQ(port);
    if (flushed < 0) {
        giComError = flushed;
        LogPrintf("FIRMWAREUPDATE_SendUpdateFirmwareCommand::FlushInQ=%ld", static_cast<long>(flushed));
    }
}

TransferFigures FIRMWAREUPDATE_LastTransfer()
{
    return gsLastTransfer;
}

void FIRMWAREUPDATE_ForgetLastTransfer()
{
    gsLastTransfer = {};
}

int FIRMWAREUPDATE_TransferImageToGauge(RunState& run, const FirmwareImage& image)
{
    if (image.iByteSize <= 0 || image.iByteSize > kFirmwareImageBytes)
        return 1;
    DebugPrintf("FIRMWAREUPDATE_TransferImageToGauge\r\n");
    int previousBreak = SetBreakOnLibraryErrors(0);

    Transfer transfer {run, image, BLOCKFRAME_Count(image.iByteSize)};
    transfer.startedAt = Timer();
    gsLastTransfer = {transfer.blocks, 0};
    MAINPANEL_ProgressBarUpdate(0);
    MAINPANEL_ProgressBarSetMax(transfer.blocks);
    ShowBlockPhase(transfer);
    bool aborted = false;
    while (!transfer.finished && !aborted) {
        // Waiting for an answer, the transfer sleeps until bytes come or its time runs out;
        // otherwise it only dispatches what is pending.
        PROCEDURE_AwaitInput(run, kBlockAnswerHeadBytes, transfer.waiting ? transfer.sentAt + kAnswerTimeoutSeconds : Timer());
        if (run.giAbortFlags != 0)
            aborted = true;
        if (transfer.waiting) {
            Answer answer = ReadAnswer(transfer);
            if (answer == Answer::None && Timer() >= transfer.sentAt + kAnswerTimeoutSeconds)
                answer = Answer::TimedOut;
            aborted = Settle(transfer, answer) || aborted;
        } else if (SendBlock(transfer) == 0) {
            transfer.waiting = true;
            transfer.sentAt = Timer();
        } else {
            aborted = true;
        }
    }
    if (aborted)
        MAINPANEL_UpdateStatusText("Transfer Aborted\r\n");
    SetBreakOnLibraryErrors(previousBreak);
    return aborted ? RESULT_FAILED : RESULT_OK;
}

int FIRMWAREUPDATE_UpdateGauge(RunState& run, const FirmwareImage& image)
{
    const int portNumber = run.giPortNumber;
    giComError = 0;
    if (PROCEDURE_ReopenPort(run, "FIRMWAREUPDATE_UpdateGauge", kBootloaderBaudRate, false) != 0)
        return RESULT_FAILED;

    MAINPANEL_ShowPhase("Switch the gauge on now");
    enum class Step { WaitForStart, Ready, WaitForCompletion } step = Step::WaitForStart;
    geSelectedUpdateRegion = UPDATE_REGION_APP;
    bool done = false;
    bool failed = false;
    double completionDeadline = 0;
    double trafficSince = -1;  // the waiting for the start line: when bytes that are none began
    double trafficLast = -1;
    bool missedSaid = false;
    bool heardAfterBlocks = false;  // bytes that were no completion line came after the last block
    int pieceBytes = 0;             // a piece of a line waiting, since pieceSince
    double pieceSince = 0;
    while (!done && !failed) {
        // The waits for the bootloader's lines sleep until bytes come, the operator aborts or (for
        // the completion) its deadline; the gauge is switched on when the operator is ready.
        PROCEDURE_AwaitInput(run, kBootloaderLineBytes,
                             step == Step::Ready               ? Timer()
                             : step == Step::WaitForCompletion ? completionDeadline
                             : pieceBytes > 0                  ? pieceSince + kStaleLineSeconds
                                                               : kWaitForever);
        if (run.giAbortFlags != 0)
            failed = true;
        switch (step) {
        case Step::WaitForStart: {
            const int queued = GetInQLen(portNumber);
            if (queued > 0 && queued < kBootloaderLineBytes) {
                if (queued != pieceBytes) {
                    pieceBytes = queued;
                    pieceSince = Timer();
                } else if (Timer() - pieceSince >= kStaleLineSeconds) {
                    giComError = FlushInQ(portNumber);
                    pieceBytes = 0;
                }
            } else {
                pieceBytes = 0;
            }
            if (FIRMWAREUPDATE_CheckGaugeBootloaderMessage(portNumber, 0) == 0) {
                DebugPrintf("Got GaugeBootloaderMessage\r\n");
                giComError = FlushInQ(portNumber);
                if (giComError == 0) {
                    geSelectedUpdateRegion = UPDATE_REGION_APP;
                    FIRMWAREUPDATE_SendUpdateFirmwareCommand(portNumber, geSelectedUpdateRegion);
                    step = Step::Ready;
                }
            } else if (queued > 0 && !missedSaid) {
                // The gauge talks, but not its bootloader: said once, and the start line still awaited.
                const double now = Timer();
                if (trafficSince < 0 || now - trafficLast > kMissedBootloaderSeconds)
                    trafficSince = now;
                trafficLast = now;
                if (now - trafficSince >= kMissedBootloaderSeconds) {
                    missedSaid = true;
                    LogPrintf("FIRMWAREUPDATE_UpdateGauge::Bootloader Missed");
                    MAINPANEL_UpdateStatusText((std::string(kMissedBootloaderText) + "\r\n").c_str());
                    MAINPANEL_ShowPhase(kMissedBootloaderText);
                }
            }
            break;
        }
        case Step::Ready:
            // The transfer starts as soon as no ready line is waiting; one that is waiting is consumed.
            if (FIRMWAREUPDATE_CheckGaugeBootloaderMessage(portNumber, geSelectedUpdateRegion + 1) != 0) {
                giComError = FlushInQ(portNumber);
                if (giComError == 0) {
                    PROCEDURE_Pause(kBeforeTransferSeconds);
                    // A bootloader that was given up on never reports completion: nothing waits for it.
                    if (FIRMWAREUPDATE_TransferImageToGauge(run, image) != 0) {
                        LogPrintf("FIRMWAREUPDATE_UpdateGauge::Transfer Failed");
                        failed = true;
                    }
                    step = Step::WaitForCompletion;
                    completionDeadline = Timer() + kCompletionWaitSeconds;
                }
            }
            break;
        case Step::WaitForCompletion: {
            const bool bytesWaiting = GetInQLen(portNumber) > 0;
            if (FIRMWAREUPDATE_CheckGaugeBootloaderMessage(portNumber, 4) == 0) {
                giComError = FlushInQ(portNumber);
                if (giComError == 0)
                    done = true;
            } else if (Timer() >= completionDeadline) {
                MAINPANEL_UpdateStatusText("No Completion from the Gauge\r\n");
                LogPrintf("FIRMWAREUPDATE_UpdateGauge::Completion Timeout");
                // A completion line lost to a stray byte, and the new firmware already talking: the
                // gauge is likely updated, which only a look at it can tell.
                PROCEDURE_NoteFailure(run, Cause::UpdateIncomplete,
                                      heardAfterBlocks ? "the gauge's completion line never came, but it talks as its "
                                                         "new firmware does: it seems updated; check it"
                                                       : "the gauge took every block but did not report the update complete");
                failed = true;
            } else if (bytesWaiting) {
                heardAfterBlocks = true;
            }
            break;
        }
        }
        if (giComError != 0) {
            failed = true;
            LogPrintf("FIRMWAREUPDATE_UpdateGauge::Com Error");
            PROCEDURE_NoteFailure(run, Cause::LineError, "the serial line failed");
        }
    }
    // Ended (by an abort) before the bootloader was caught: the gauge never came.
    if (failed && step == Step::WaitForStart && missedSaid)
        PROCEDURE_NoteFailure(run, Cause::BootloaderMissed, "the gauge started its firmware before the update could catch it");
    else if (failed && step == Step::WaitForStart)
        PROCEDURE_NoteFailure(run, Cause::NoBootloader, "the gauge's bootloader never answered");
    return (giComError != 0 || failed) ? RESULT_FAILED : RESULT_OK;
}
