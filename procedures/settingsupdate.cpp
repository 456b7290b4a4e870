/*
 * Runs four small updates (gain table, VPath table, probe configuration, deletion of the probes)
 * through one shared step machine. Each public function picks a constant SettingsMember, which
 * holds its frame sender and its texts, and hands it to UpdateSettings with the run and, for the
 * probe configuration alone, a payload. UpdateSettings keeps its progress in a local Exchange, so
 * nothing is carried from one call to the next except what the run, the port and the link layer
 * hold.
 */
#include "procedures/settingsupdate.h"

#include "link/serialcmds.h"
#include "link/settingscmds.h"
#include "package/results.h"
#include "platform/utility.h"
#include "procedures/exchange.h"
#include "process/applog.h"
#include "process/mainpanel.h"

namespace {

constexpr double kAckWaitSeconds = 2.0;

// What tells the four procedures apart: the frame they send and their texts.
struct SettingsMember {
    // Also the owner given to the port reopening and to the Exchange, and the prefix of the debug
    // lines that all four share.
    const char* name;
    // Printed as it stands, so a line end has to be part of the text; of the four, the gain
    // table's alone has one.
    const char* startDebug;
    const char* sentDebug;
    const char* retryRejectDebug;  // none for the gain table
    const char* retryRejectLog;
    const char* finalRejectDebug;  // none for the gain table
    const char* finalRejectLog;
    bool portDebugTexts;
    // Returns 0 once the frame is sent; any other value goes into the Exchange's result. The
    // payload is null for every member but the probe configuration.
    int (*send)(int port, const uint8_t* payload);
};

// This adapter and the two after it only drop the payload, so that senders which take just a port
// fit the common signature.
int SendGain(int port, const uint8_t*)
{
    return SERIALCMDS_SendProbeGainSettings(port);
}
int SendVPath(int port, const uint8_t*)
{
    return SERIALCMDS_SendVPathTable(port);
}
int SendDelete(int port, const uint8_t*)
{
    return SERIALCMDS_Send_SET_PCF_DELETE(port);
}

// The values are matched to the fields by position alone. Several neighbours are of the same type,
// so two swapped texts would still compile and simply be logged in the wrong place.
const SettingsMember kGain = {"GAINUPDATE_UpdateGauge",
                              "GAINUPDATE_UpdateGauge\r\n",
                              "GAINUPDATE_UpdateGauge :: Sent Gain Settings\r\n",
                              nullptr,
                              "GAINUPDATE_UpdateGauge::Gain Setting Failed",
                              nullptr,
                              "GAINUPDATE_UpdateGauge::Aborted",
                              true,
                              SendGain};
const SettingsMember kVPath = {"VPATHUPDATE_UpdateGauge",
                               "VPATHUPDATE_UpdateGauge",
                               "VPATHUPDATE_UpdateGauge :: Sent VPath Table\r\n",
                               "VPATHUPDATE_UpdateGauge :: VPath Failed\r\n",
                               "VPATHUPDATE_UpdateGauge::VPath Failed",
                               "VPATHUPDATE_UpdateGauge :: Aborted\r\n",
                               "VPATHUPDATE_UpdateGauge::Aborted",
                               false,
                               SendVPath};
// SERIALCMDS_SendPCFile already has the common signature and needs no adapter.
const SettingsMember kProbeConfig = {"PROBECONFIGUPDATE_UpdateGauge",
                                     "PROBECONFIGUPDATE_UpdateGauge",
                                     "PROBECONFIGUPDATE_UpdateGauge :: Sent PCF\r\n",
                                     "PROBECONFIGUPDATE_UpdateGauge :: PCF Failed\r\n",
                                     "PROBECONFIGUPDATE_UpdateGauge::PCF Failed",
                                     "PROBECONFIGUPDATE_UpdateGauge :: Aborted\r\n",
                                     "PROBECONFIGUPDATE_UpdateGauge::Aborted",
                                     false,
                                     SERIALCMDS_SendPCFile};
const SettingsMember kDeleteProbes = {"PROBECONFIGUPDATE_DeleteProbes",
                                      "PROBECONFIGUPDATE_DeleteProbes",
                                      "PROBECONFIGUPDATE_DeleteProbes :: Sent SET_PCF_DELETE\r\n",
                                      "PROBECONFIGUPDATE_DeleteProbes :: Failed\r\n",
                                      "PROBECONFIGUPDATE_DeleteProbes::Failed",
                                      "PROBECONFIGUPDATE_DeleteProbes :: Aborted\r\n",
                                      "PROBECONFIGUPDATE_DeleteProbes::Aborted",
                                      false,
                                      SendDelete};

// A run without a retry goes through arm, wait for status, send, wait for acknowledgement and
// done, one step a pass. The payload must stay valid until the return, because every retry sends
// it again.
int UpdateSettings(RunState& run, const SettingsMember& member, const uint8_t* payload)
{
    DebugPrintf("%s", member.startDebug);
    if (PROCEDURE_ReopenPort(run, member.name, kApplicationBaudRate, member.portDebugTexts) != 0)
        return RESULT_FAILED;

    SERIALCMDS_ResetLastCommand();
    Exchange exchange {run, member.name};
    // The bar stands at 0 while the status message is awaited, at 2 once the frame is out and at 3
    // when it is acknowledged.
    MAINPANEL_ProgressBarSetMax(3);
    while (!exchange.done && !exchange.failed) {
        EXCHANGE_BeginPass(exchange);
        switch (exchange.step) {
        case EXCHANGE_ARM_STATUS:
            MAINPANEL_ProgressBarUpdate(0);
            SERIALCMDS_SetCommandTrigger(STATUS_MSG);
            EXCHANGE_SetDeadline(exchange, kStatusWaitSeconds);
            DebugPrintf("%s :: Wait Status Msg\r\n", member.name);
            exchange.step = EXCHANGE_WAIT_STATUS;
            break;
        case EXCHANGE_WAIT_STATUS:
            EXCHANGE_WaitForStatus(exchange);
            break;
        case EXCHANGE_SEND:
            exchange.result = member.send(run.giPortNumber, payload);
            // On a failed send the step stays at EXCHANGE_SEND and no attempt is counted; the
            // result is left in the Exchange for the end of the pass.
            if (exchange.result == 0) {
                // Frames draw on the same budget as rejections and time-outs, so a frame that is
                // sent and then refused uses two of the three.
                ++exchange.attempts;
                MAINPANEL_ProgressBarUpdate(2);
                DebugPrintf("%s", member.sentDebug);
                // Arming clears any acknowledgement that came before the frame went out.
                SERIALCMDS_SetCommandTrigger(CMD_ACK);
                exchange.step = EXCHANGE_WAIT_ACK;
                EXCHANGE_SetDeadline(exchange, kAckWaitSeconds);
            }
            break;
        case EXCHANGE_WAIT_ACK:
            if (SERIALCMDS_GetCommandTriggered() == 1) {
                // The answer has come, whatever it says, so the wait for it must not also run out
                // as a time-out.
                exchange.deadline = 0;
                if (SERIALCMDS_GetCmdAckResponse() == 'A') {
                    exchange.step = EXCHANGE_DONE;
                    MAINPANEL_ProgressBarUpdate(3);
                    DebugPrintf("%s :: Acknowledged\r\n", member.name);
                } else {
                    // Any answer other than 'A' counts as a rejection. Both pairs of texts are
                    // passed, one for a rejection that is retried and one for the rejection that
                    // ends the procedure.
                    EXCHANGE_Rejected(exchange, member.retryRejectDebug, member.retryRejectLog, member.finalRejectDebug,
                                      member.finalRejectLog);
                }
            }
            break;
        // Reached with EXCHANGE_DONE, on the pass after the acknowledgement.
        default:
            exchange.done = true;
            break;
        }
        EXCHANGE_EndPass(exchange);
    }
    return EXCHANGE_Result(exchange);
}

}  // namespace

int GAINUPDATE_UpdateGauge(RunState& run)
{
    return UpdateSettings(run, kGain, nullptr);
}

int VPATHUPDATE_UpdateGauge(RunState& run)
{
    return UpdateSettings(run, kVPath, nullptr);
}

// The image is passed on as a bare pointer without a length, and nothing here checks it.
int PROBECONFIGUPDATE_UpdateGauge(RunState& run, const uint8_t* image)
{
    return UpdateSettings(run, kProbeConfig, image);
}

int PROBECONFIGUPDATE_DeleteProbes(RunState& run)
{
    return UpdateSettings(run, kDeleteProbes, nullptr);
}
