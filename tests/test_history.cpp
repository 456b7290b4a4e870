// The window's records through its real widgets: the Gauge ID the operator types goes into the
// run's record and is emptied by Reset (Next Gauge); the History window lists this station's runs
// newest first, narrows them to one outcome and exports what it shows as CSV.
#include "app/recording.h"
#include "app/startup.h"
#include "package/updatelist.h"
#include "platform/database.h"
#include "platform/ui.h"
#include "records/recordformat.h"
#include "records/recordserver.h"
#include "records/recordstore.h"
#include "tests/support/heldfile.h"
#include "tests/support/panelwidgets.h"
#include "tests/support/stationruns.h"
#include "tests/support/testenv.h"
#include "tests/support/updaterun.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <algorithm>
#include <filesystem>

namespace {

// The station's runs once the window's own records are written.
std::vector<RunRecord> WrittenRuns()
{
    EXPECT_TRUE(RecordsWritten());
    return StationRuns();
}

QWidget* HistoryWindow()
{
    return TopLevelWindow("HISTORY");
}

template <typename Widget>
Widget* HistoryControl(const char* name)
{
    QWidget* window = HistoryWindow();
    return window ? window->findChild<Widget*>(name) : nullptr;
}

// The table's rows as the cells of the columns asked for (0-based).
std::vector<std::vector<std::string>> HistoryRows(std::vector<int> columns)
{
    std::vector<std::vector<std::string>> rows;
    auto* table = HistoryControl<QTableWidget>("HISTORY_TABLE");
    for (int row = 0; table && row < table->rowCount(); ++row) {
        std::vector<std::string> cells;
        for (int column : columns)
            cells.push_back(table->item(row, column) ? table->item(row, column)->text().toStdString() : "");
        rows.push_back(cells);
    }
    return rows;
}

class History : public UpdateRun {};

}  // namespace

TEST_F(History, RecordsTheWindowsRunsAndShowsThem)
{
    std::filesystem::remove(TestDataFolder() + "/" + kRecordsFileName);
    auto* gaugeId = qobject_cast<QLineEdit*>(PanelControl("PANEL_GAUGE_ID"));
    ASSERT_NE(gaugeId, nullptr);

    Prepare({FirmwareRecord(2048)});
    gaugeId->setText("  SN-77  ");
    bool editableDuringRun = true;
    When([this] { return RowShows(1, "Sending"); }, [&] { editableDuringRun = gaugeId->isEnabled(); });
    Run();
    ASSERT_TRUE(Green());
    EXPECT_FALSE(editableDuringRun) << "the Gauge ID can be changed while its run goes on";
    ASSERT_TRUE(Click("PANEL_RESET_NEXT"));
    EXPECT_EQ(gaugeId->text(), "");
    ASSERT_TRUE(Click("PANEL_OPEN_CLOSE"));  // the next gauge

    GaugeBehaviour refusing;
    for (int frame = 0; frame < 4; ++frame)
        refusing.blockFaults[frame] = BlockFault::Reject;
    Prepare({FirmwareRecord(2048)}, refusing);
    Run();
    ASSERT_TRUE(Red());

    const std::vector<RunRecord> runs = WrittenRuns();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].gaugeId, "SN-77");
    EXPECT_EQ(runs[1].outcome, kOutcomePassed);
    EXPECT_EQ(runs[1].program, "window");
    EXPECT_EQ(runs[1].packageFile, "Update.zip");
    EXPECT_EQ(runs[1].firmwareBlocks, 2);
    EXPECT_EQ(runs[0].gaugeId, "");
    EXPECT_EQ(runs[0].outcome, kOutcomeFailed);
    EXPECT_EQ(runs[0].reason, "the gauge refused a block four times");
    EXPECT_EQ(runs[0].firmwareResends, 3);

    ASSERT_TRUE(Click("PANEL_HISTORY"));
    ASSERT_NE(HistoryWindow(), nullptr);
    EXPECT_TRUE(HistoryWindow()->isVisible());
    using Rows = std::vector<std::vector<std::string>>;
    EXPECT_EQ(HistoryRows({1, 2, 3, 5, 6}), (Rows {{"failed", "", "Update.zip", "0 of 1", "the gauge refused a block four times"},
                                                   {"passed", "SN-77", "Update.zip", "1 of 1", ""}}));
    auto* table = HistoryControl<QTableWidget>("HISTORY_TABLE");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_FALSE(table->item(0, 0)->flags() & Qt::ItemIsEditable);
    EXPECT_EQ(HistoryControl<QLineEdit>("HISTORY_SUMMARY")->text(), "2 runs of this station, newest first");

    HistoryControl<QComboBox>("HISTORY_OUTCOME")->setCurrentIndex(1);  // passed
    EXPECT_EQ(HistoryRows({1, 2}), (Rows {{"passed", "SN-77"}}));

    const std::string exported = TestDataHome() + "/exported.csv";
    uiseam::AnswerNextFileSelection(exported);
    HistoryControl<QPushButton>("HISTORY_EXPORT")->click();
    EXPECT_EQ(ReadWholeFile(exported), RECORDS_Csv({runs[1]}));

    // Closing only hides it; the next History shows what is new.
    HistoryControl<QPushButton>("HISTORY_CLOSE")->click();
    EXPECT_FALSE(HistoryWindow()->isVisible());
    HistoryControl<QComboBox>("HISTORY_OUTCOME")->setCurrentIndex(0);
    ASSERT_TRUE(Click("PANEL_RESET_NEXT"));
    ASSERT_TRUE(Click("PANEL_HISTORY"));
    EXPECT_TRUE(HistoryWindow()->isVisible());
    EXPECT_EQ(HistoryRows({1}).size(), 2u);
}

// Another program holds the records file locked through the whole run: the run goes at its
// normal pace and ends green; its record waits, and arrives once the lock is let go.
TEST_F(History, ALockedRecordsFileDelaysNothing)
{
    std::filesystem::remove(TestDataFolder() + "/" + kRecordsFileName);
    WrittenRuns();  // the file made
    std::string why;
    const int other = HoldLocked(TestDataFolder() + "/" + kRecordsFileName);
    ASSERT_GT(other, 0);
    Prepare({FirmwareRecord(2048)});
    Run();
    EXPECT_TRUE(Green());
    EXPECT_GT(RECORDING_Waiting(), 0) << "the run waited for the records file";  // it ended with its record still waiting
    ASSERT_EQ(DATABASE_Exec(other, "ROLLBACK", {}, nullptr, &why), 0) << why;
    DATABASE_Close(other);
    const std::vector<RunRecord> runs = WrittenRuns();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].outcome, kOutcomePassed);
    EXPECT_EQ(runs[0].runId, RECORDING_LastRun().runId);
}

// Another program holds the records file, readers and all (as sqlite3 with an exclusive lock
// does): the History window says so rather than hold the window's thread for the records' whole
// bound, and shows the runs when it is asked again once the hold is let go.
TEST_F(History, ARecordsFileHeldFromReadersIsSaidSo)
{
    std::filesystem::remove(TestDataFolder() + "/" + kRecordsFileName);
    Prepare({FirmwareRecord(2048)});
    Run();
    ASSERT_TRUE(Green());
    ASSERT_EQ(WrittenRuns().size(), 1u);
    std::string why;
    int holder = DATABASE_Open(DbKind::SQLite, TestDataFolder() + "/" + kRecordsFileName, 100, &why);
    ASSERT_GT(holder, 0) << why;
    for (const char* statement : {"PRAGMA locking_mode=EXCLUSIVE", "BEGIN EXCLUSIVE", "CREATE TABLE IF NOT EXISTS held(x)"})
        ASSERT_EQ(DATABASE_Exec(holder, statement, {}, nullptr, &why), 0) << statement << ": " << why;
    ASSERT_TRUE(Click("PANEL_HISTORY"));
    EXPECT_EQ(HistoryControl<QLineEdit>("HISTORY_SUMMARY")->text().toStdString(),
              "The records are held by another program: choose an outcome to look again");
    EXPECT_TRUE(HistoryRows({1}).empty());
    ASSERT_EQ(DATABASE_Exec(holder, "ROLLBACK", {}, nullptr, &why), 0) << why;
    DATABASE_Close(holder);
    auto* outcome = HistoryControl<QComboBox>("HISTORY_OUTCOME");
    outcome->setCurrentIndex(1);  // passed
    EXPECT_EQ(HistoryRows({1}), (std::vector<std::vector<std::string>> {{"passed"}}));
    outcome->setCurrentIndex(0);
    HistoryControl<QPushButton>("HISTORY_CLOSE")->click();
}

// A records file that is not a database is moved aside once and a new one started; the run is
// recorded in it.
TEST_F(History, AGarbageRecordsFileIsSetAside)
{
    const std::string path = TestDataFolder() + "/" + kRecordsFileName;
    for (const auto& entry : std::filesystem::directory_iterator(TestDataFolder()))
        if (entry.path().filename().string().rfind(std::string(kRecordsFileName) + ".bad-", 0) == 0)
            std::filesystem::remove(entry.path());
    for (const char* companion : {"", "-wal", "-shm"})
        std::filesystem::remove(path + companion);
    WriteWholeFile(path, std::string(8192, 'x'));
    Prepare({FirmwareRecord(2048)});
    Run();
    EXPECT_TRUE(Green());
    const std::vector<RunRecord> runs = WrittenRuns();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].outcome, kOutcomePassed);
    int aside = 0;
    for (const auto& entry : std::filesystem::directory_iterator(TestDataFolder()))
        if (entry.path().filename().string().rfind(std::string(kRecordsFileName) + ".bad-", 0) == 0) {
            ++aside;
            EXPECT_EQ(ReadWholeFile(entry.path().string()), std::string(8192, 'x'));
        }
    EXPECT_EQ(aside, 1);
    const std::vector<std::string> log = LogMessages();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
        return line.rfind("Records::records.sqlite is not a database", 0) == 0 &&
               line.find("moved aside to") != std::string::npos;
    })) << testing::PrintToString(log);
}
