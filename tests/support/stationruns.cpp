/*
 * Opens the station's store, queries it and closes it; the checks are EXPECT, so a failure is
 * reported with its reason and the function still returns its list.
 */
#include "tests/support/stationruns.h"

#include "records/recordserver.h"
#include "records/recordstore.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <string>

std::vector<RunRecord> StationRuns()
{
    std::string why;
    const int store = RECORDSERVER_OpenStation(TestDataFolder(), &why);
    EXPECT_GT(store, 0) << why;
    std::vector<RunRecord> runs;
    EXPECT_EQ(RECORDSTORE_Query(store, {}, &runs, &why), 0) << why;
    RECORDSTORE_Close(store);
    return runs;
}
