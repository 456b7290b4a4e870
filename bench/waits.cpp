// The tool waiting for the gauge: the share of one core that the program's own thread uses while
// it sits in each kind of wait (the boot wait after a firmware transfer, a settings procedure's
// wait for the status message, the rest of a frame whose first half came, the bootloader's answer
// to a block, whole or after its head). Each wait is measured over kWindowSeconds once it has
// begun, then ended by the operator's abort.
#include "app/applogic.h"
#include "app/comport.h"
#include "bench/benchenv.h"
#include "link/serialcmds.h"
#include "package/firmwareimage.h"
#include "package/packagebuilder.h"
#include "package/updatelist.h"
#include "platform/rs232.h"
#include "platform/ui.h"
#include "platform/utility.h"
#include "procedures/firmwareupdate.h"
#include "procedures/gaugeupdatecontroller.h"
#include "procedures/settingsupdate.h"
#include "sim/frames.h"
#include "sim/gaugesim.h"
#include "sim/pseudoterminal.h"

#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

constexpr double kSettleSeconds = 0.2;  // from the wait's start to the window's
constexpr double kWindowSeconds = 2.5;  // within the shortest wait, the 3-second rest of a frame
constexpr int kPort = 7;

struct Window {
    double cpu = 0;
    double wall = 0;
};

// Runs wait(run) on a run of its own on port; once begun() holds (and kSettleSeconds later)
// measures this thread for kWindowSeconds, then aborts that run. The share of one core, in percent.
double Measure(const std::function<bool()>& begun, const std::function<void(RunState&)>& wait, int port = kPort)
{
    RunState run(port);
    Window window;
    auto* poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [&window, &run, poll, begun] {
        if (!begun())
            return;
        poll->stop();
        QTimer::singleShot(static_cast<int>(kSettleSeconds * 1000), [&window, &run] {
            window.cpu = BENCH_CpuSeconds(CpuOf::Thread);
            window.wall = Timer();
            QTimer::singleShot(static_cast<int>(kWindowSeconds * 1000), [&window, &run] {
                window.cpu = BENCH_CpuSeconds(CpuOf::Thread) - window.cpu;
                window.wall = Timer() - window.wall;
                run.giAbortFlags |= 1;
            });
        });
    });
    poll->start();
    wait(run);
    delete poll;
    return window.wall > 0 ? window.cpu / window.wall * 100.0 : -1;
}

void Report(const char* wait, double share)
{
    std::printf("%-44s %6.2f%% of one core%s\n", wait, share, share < 0 ? " (not measured)" : "");
}

bool Always()
{
    return true;
}

}  // namespace

int main(int argc, char* argv[])
{
    const std::string folder = BENCH_SetUp(argc, argv, true);
    giPortNumber = kPort;

    // The boot wait: the gauge took the firmware and stays silent afterwards.
    {
        GaugeBehaviour silentApplication;
        silentApplication.statusMessages = false;
        GaugeSim gauge(kPort, folder, silentApplication);
        UPDATELIST_ClearListAndFreeMem();
        std::vector<uint8_t> image = PACKAGE_FirmwareImage(1024, 300);
        std::string dat =
            PACKAGE_BuildDat({{UPDATE_ITEM_FIRMWARE, "v1", PACKAGE_HexFromImage(image, kFirmwareStartAddress), {}}});
        UPDATELIST_ReadPackage(std::move(dat));
        QTimer::singleShot(300, [&gauge] { gauge.SwitchOn(); });
        Report("boot wait (no status message)",
               Measure([&gauge] { return gauge.Completed(); }, [](RunState& run) { GAUGEUPDATECONTROLLER_UpdateGauge(run); }));
        CloseCom(kPort);
    }

    PseudoTerminal line(kPort, folder);
    Report("status wait of a settings procedure", Measure(Always, [](RunState& run) { PROBECONFIGUPDATE_DeleteProbes(run); }));

    OpenComConfig(kPort, "", kApplicationBaudRate, 0, 8, 1, 1024, 512);
    std::vector<uint8_t> frame = BuildFrame(STATUS_MSG, std::vector<uint8_t>(200, 1));
    frame.resize(frame.size() / 2);
    line.Write(frame);
    Delay(0.05);
    Report("rest of a frame, half of it received",
           Measure(Always, [](RunState& run) { SERIALCMDS_CheckForRxData(run.giPortNumber); }));
    CloseCom(kPort);

    // The bootloader's answer to the first block: none at all, or its head without the rest.
    const std::string hex = PACKAGE_HexFromImage(PACKAGE_FirmwareImage(4096, 300), kFirmwareStartAddress);
    for (BlockFault fault : {BlockFault::Silent, BlockFault::Truncated}) {
        GaugeBehaviour behaviour;
        behaviour.blockFaults = {{0, fault}};
        GaugeSim gauge(kPort + 1, folder, behaviour);
        FIRMWAREUPDATE_LoadHexFile(hex.c_str(), static_cast<int>(hex.size()));
        QTimer::singleShot(300, [&gauge] { gauge.SwitchOn(); });
        Report(fault == BlockFault::Silent ? "block answer, none received" : "block answer, its head received",
               Measure([&gauge] { return gauge.BlockFramesReceived() >= 1; },
                       [](RunState& run) { FIRMWAREUPDATE_UpdateGauge(run, gsFirmwareImage); }, kPort + 1));
        CloseCom(kPort + 1);
    }

    UPDATELIST_ClearListAndFreeMem();
    CloseEventLoop();
    return 0;
}
