// Filling the window's update list: the time and the memory each row costs when a package is
// loaded into the real panel (offscreen), for a package of 100 rows and one of the most the item
// limit allows, until the table is shown again (events dispatched).
#include "app/startup.h"
#include "bench/benchenv.h"
#include "package/packagebuilder.h"
#include "package/updatelist.h"
#include "panel/MainPanelUI.h"
#include "panel/panelwindow.h"
#include "platform/events.h"
#include "platform/ui.h"
#include "platform/utility.h"
#include "process/mainpanel.h"

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kRuns = 5;

// Bytes the program holds from the heap.
double HeapBytes()
{
    return static_cast<double>(mallinfo2().uordblks);
}

}  // namespace

int main(int argc, char* argv[])
{
    const std::string folder = BENCH_SetUp(argc, argv, false);
    InitRunTime(argc, argv);
    MAINPANEL_RegisterCallbacks();
    ghPanel = LoadPanel(0, MAINPANEL_UI_FILE, PANEL);
    MAINPANEL_ShowInWindow();
    DisplayPanel(ghPanel);
    MAINPANEL_CreateUpdateListTable();
    for (int rows : {100, kMaxRecordsPerPackage}) {
        const std::string archive = folder + "/Rows" + std::to_string(rows) + ".zip";
        PACKAGE_WriteZip(archive, std::vector<PackageRecord>(static_cast<std::size_t>(rows),
                                                             PackageRecord {UPDATE_ITEM_DELETE_ALL_PROBES, "D1", {}, {}}));
        std::vector<double> times, heaps;
        for (int run = 0; run < kRuns; ++run) {
            // From an empty table each time.
            UPDATELIST_ClearListAndFreeMem();
            MAINPANEL_UpdateUpdateListTable();
            WaitForEvents(Timer());
            if (UPDATELIST_LoadUpdateFile(archive.c_str()) != 0 || UPDATELIST_GetNumItems() != rows)
                return 1;
            const double heap = HeapBytes();
            const double start = Timer();
            MAINPANEL_UpdateUpdateListTable();
            WaitForEvents(Timer());
            times.push_back(Timer() - start);
            heaps.push_back(HeapBytes() - heap);
        }
        std::sort(times.begin(), times.end());
        std::sort(heaps.begin(), heaps.end());
        const double time = times[times.size() / 2];
        std::printf("update list of %d rows: %.2f ms until shown, %.2f us a row; %.0f bytes of heap a row (medians of %d)\n",
                    rows, time * 1000, time / rows * 1e6, heaps[heaps.size() / 2] / rows, kRuns);
    }
    UPDATELIST_ClearListAndFreeMem();
    CloseRunTime();
    return 0;
}
