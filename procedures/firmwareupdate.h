// The firmware transfer through the gauge's bootloader, at 115200 baud: wait for the bootloader's
// "VX-RQ-BTLDR-V%3d-START" line, send "VX-RQ-UPDATE0\r\n", send the firmware image in 1043-byte
// block frames (block number, block count, bytes in block, image size, 1024 data bytes, CRC), each
// answered by the bootloader, resent on a fault up to three times, and wait for the "COMPL" line.
// The waits for the bootloader's lines have no time limit of their own: the operator's abort (or
// the runner's deadline, which aborts) or a serial failure ends them. A transfer that was given up
// fails the procedure at once.
#pragma once

#include "link/blockframe.h"
#include "package/firmwareimage.h"
#include "procedures/runstate.h"

enum UpdateRegion {
    UPDATE_REGION_APP = 0,
    UPDATE_REGION_GHX = 1,
    UPDATE_REGION_FAB = 2,
};

constexpr int kBootloaderLineBytes = 24;

// On the run's port: 0 when the bootloader reported completion, 3 on failure (port not reopened,
// serial error, abort, transfer given up or nothing to transfer), its cause noted in the run.
// The port stays open at 115200 baud.
int FIRMWAREUPDATE_UpdateGauge(RunState& run, const FirmwareImage& image);
// 0 when a whole line with the word expected for index (0 START, 1 R-APP, 2 R-GHX, 3 R-FAB,
// 4 COMPL) was read; 1 otherwise. Noise is discarded with everything queued behind it.
int FIRMWAREUPDATE_CheckGaugeBootloaderMessage(int port, int index);
void FIRMWAREUPDATE_SendUpdateFirmwareCommand(int port, int region);
// 0 when every block was accepted; 1 for an empty image (nothing sent); 3 when the transfer was
// given up (a block refused four times, a serial failure, the operator's abort).
int FIRMWAREUPDATE_TransferImageToGauge(RunState& run, const FirmwareImage& image);

// The last transfer in figures: its block count and the blocks sent again after a fault; both 0
// once forgotten (at the start of every run).
struct TransferFigures {
    int blocks = 0;
    int resends = 0;
};
TransferFigures FIRMWAREUPDATE_LastTransfer();
void FIRMWAREUPDATE_ForgetLastTransfer();
