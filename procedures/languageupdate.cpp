/*
 * Sends a language file to the gauge as numbered blocks, with a step machine around one Exchange
 * object. Each pass of the loop runs between EXCHANGE_BeginPass and EXCHANGE_EndPass and takes one
 * step: arm for the status message, wait for it, send a block, or wait for its acknowledgement.
 * Sending and waiting alternate until the last block is acknowledged. The file cursor (remaining,
 * position, nextBlock) lives outside the Exchange, so the arming step has to rewind it.
 */
#include "procedures/languageupdate.h"
#include "package/littleendian.h"
#include "package/results.h"

#include "link/serialcmds.h"
#include "link/settingscmds.h"
#include "platform/utility.h"
#include "procedures/exchange.h"
#include "process/applog.h"
#include "process/mainpanel.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr const char* kOwner = "LANGUAGEUPDATE_UpdateGauge";
// Set anew for each frame, so it bounds the wait for one block and not for the whole file.
constexpr double kBlockAckWaitSeconds = 4.0;
// Block layout: 20 zero bytes, block count, block number (from 1), data bytes, 2000 data bytes.
constexpr int kCountOffset = 20;
constexpr int kNumberOffset = 22;
constexpr int kDataSizeOffset = 24;
constexpr int kDataOffset = 26;

}  // namespace

int LANGUAGEUPDATE_UpdateGauge(RunState& run, const UpdateItem* item)
{
    std::array<uint8_t, kLanguageBlockBytes> block {};
    DebugPrintf("%s", kOwner);
    if (PROCEDURE_ReopenPort(run, kOwner, kApplicationBaudRate, false) != 0)
        return RESULT_FAILED;

    SERIALCMDS_ResetLastCommand();
    Exchange exchange {run, kOwner};
    // The counts travel in 16 bits; the package reader refuses larger files.
    const uint16_t size = static_cast<uint16_t>(item->iPayloadSize);
    // Rounds up: 4500 bytes give (4500 + 1999) / 2000 = 3 blocks, of 2000, 2000 and 500 bytes. An
    // empty file gives 0, yet one block without data is still sent, because the count is first
    // tested after an acknowledgement.
    const uint16_t count = static_cast<uint16_t>((size + kLanguageBlockDataBytes - 1) / kLanguageBlockDataBytes);
    uint16_t remaining = size;
    const uint8_t* position = item->pcPayload;
    uint16_t nextBlock = 1;
    DebugPrintf("LANGUAGEUPDATE_UpdateGauge :: %u Bytes = %u Blocks\r\n", static_cast<unsigned>(size),
                static_cast<unsigned>(count));
    // Sending block n shows n + 1 and its acknowledgement n + 2, so the last of 3 blocks fills the
    // bar at 5.
    MAINPANEL_ProgressBarSetMax(count + 2);

    while (!exchange.done && !exchange.failed) {
        EXCHANGE_BeginPass(exchange);
        switch (exchange.step) {
        case EXCHANGE_ARM_STATUS:
            SERIALCMDS_SetCommandTrigger(STATUS_MSG);
            MAINPANEL_ProgressBarUpdate(0);
            exchange.step = EXCHANGE_WAIT_STATUS;
            EXCHANGE_SetDeadline(exchange, kStatusWaitSeconds);
            // A retry comes through here again; without the rewind it would go on from the middle
            // of the file.
            remaining = size;
            position = item->pcPayload;
            nextBlock = 1;
            DebugPrintf("LANGUAGEUPDATE_UpdateGauge :: Wait Status Msg\r\n");
            break;
        case EXCHANGE_WAIT_STATUS:
            EXCHANGE_WaitForStatus(exchange);
            break;
        case EXCHANGE_SEND: {
            const uint16_t n = std::min<uint16_t>(remaining, kLanguageBlockDataBytes);
            block[0] = 0;
            LE_PutUint16(&block[kCountOffset], count);
            LE_PutUint16(&block[kNumberOffset], nextBlock);
            LE_PutUint16(&block[kDataSizeOffset], n);
            // memcpy must not get a null pointer even for 0 bytes, which an empty item could hand
            // it.
            if (n > 0)
                std::memcpy(&block[kDataOffset], position, n);
            exchange.result = SERIALCMDS_SendLanguageFileBlock(run.giPortNumber, block.data());
            if (exchange.result == 0) {
                ++exchange.attempts;
                exchange.step = EXCHANGE_WAIT_ACK;
                MAINPANEL_ProgressBarUpdate(nextBlock + 1);
                DebugPrintf("LANGUAGEUPDATE_UpdateGauge :: Sent LangFile %u Block\r\n", static_cast<unsigned>(nextBlock));
                SERIALCMDS_SetCommandTrigger(CMD_ACK);
                EXCHANGE_SetDeadline(exchange, kBlockAckWaitSeconds);
                // The cursor moves once the frame is out, before its acknowledgement. A failed
                // send leaves both cursor and step as they were.
                remaining = static_cast<uint16_t>(remaining - n);
                position += n;
                ++nextBlock;
            }
            break;
        }
        case EXCHANGE_WAIT_ACK:
            if (SERIALCMDS_GetCommandTriggered() == 1) {
                exchange.deadline = 0;
                if (SERIALCMDS_GetCmdAckResponse() == 'A') {
                    DebugPrintf("LANGUAGEUPDATE_UpdateGauge :: Acknowledged\r\n");
                    // nextBlock is already one past the acknowledged block: after the last of 3 it
                    // is 4.
                    if (nextBlock > count) {
                        exchange.step = EXCHANGE_DONE;
                        DebugPrintf("LANGUAGEUPDATE_UpdateGauge :: Send all Blocks\r\n");
                    } else {
                        exchange.step = EXCHANGE_SEND;
                    }
                    MAINPANEL_ProgressBarUpdate(nextBlock + 1);
                } else {
                    DebugPrintf("LANGUAGEUPDATE_UpdateGauge :: NAK\r\n");
                    EXCHANGE_Rejected(exchange, "LANGUAGEUPDATE_UpdateGauge :: LangFile Failed\r\n",
                                      "LANGUAGEUPDATE_UpdateGauge::LangFile Failed", "LANGUAGEUPDATE_UpdateGauge :: Aborted\r\n",
                                      "LANGUAGEUPDATE_UpdateGauge::Aborted");
                }
            }
            break;
        // EXCHANGE_DONE has no case of its own and ends the loop here, one pass after the last
        // acknowledgement.
        default:
            exchange.done = true;
            break;
        }
        EXCHANGE_EndPass(exchange);
    }
    return EXCHANGE_Result(exchange);
}
