// The station window: a slot for every port the tool can use, laid out in a grid that fills the
// window, one package for all, each slot's gauge updated by a runner of its own (SlotRunner), who
// runs them and for which lot, production mode, what the station's admin fixes (station.conf), the
// shift at a glance from this station's records and its report. It lays out and draws; a slot's
// state is SlotState's, its process SlotRunner's, the shift's figures and report the records'.
// A runner's failure, hang or crash touches its own slot alone.
#pragma once

#include "package/pinnedpackage.h"
#include "platform/helpers.h"
#include "station/shift.h"
#include "station/slot.h"
#include "station/stationconf.h"

#include <QStringList>
#include <QWidget>

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

class PortWatch;
class QCheckBox;
class QCloseEvent;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class FittedLine;
class ShiftView;
class SlotRunner;
class SlotWidget;

class StationWindow : public QWidget {
public:
    // runner: the path of tarvik-updater-cli; dataFolder: the station's data folder. The system's
    // station.conf is read once, here.
    StationWindow(const QString& runner, const QString& dataFolder, QWidget* parent = nullptr);
    ~StationWindow() override;

    // Loads the package for every slot, judged as the runner judges it: true when it may be sent.
    // Its bytes are read once and pinned: every slot's runner sends them, whatever lies at path
    // later, and judges them again under the policy as it is at the slot's start. Where the
    // station's admin fixed the package, another path is refused.
    bool LoadPackage(const QString& path);
    void StartAll();
    void AbortAll();
    // Looks at the ports again, now (the watch does it by itself when they change, on a thread of
    // its own).
    void RefreshPorts();
    // Reads the shift's figures from the records again, now (they are read once as the window
    // opens, on a thread of their own, again after midnight, and kept as runs end).
    void RefreshShift();
    // Writes the shift's report of the span [fromUtc, untilUtc) ("" open) from the records, as
    // basePath.csv and basePath.pdf: true, or false with why.
    bool ExportShiftReport(const QString& basePath, const std::string& fromUtc, const std::string& untilUtc, QString* why);
    // Production mode, as the check box sets it (where station.conf does not fix it).
    void SetProduction(bool on);
    // Shown at the size and place the operator last left it, else maximized on the screen's
    // available area.
    void ShowOnScreen();

    const SlotState* Slot(int port) const;
    // The process id of the slot's runner while it runs; 0: none.
    long long RunnerProcessId(int port) const;
    const ShiftFigures& Shift() const { return mShift; }
    // The shift's figures are in from the records (false while the read as the window opened, or
    // after midnight, is still under way).
    bool ShiftIsIn() const { return !mShiftReading; }
    int RunnersRunning() const;
    // A termination request: each runner is passed the signal (it ends and records its run as
    // ended by it) and given a few seconds, every dialog closes, and the station quits.
    void EndForTermination(int signalNumber);

protected:
    // With runs under way the operator is asked first (the question goes by itself once they
    // have ended); closing aborts them, each runner ending its run and its record.
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct SlotView;

    void BuildBar(QVBoxLayout* top);
    void ApplyConf();
    // What a look at the ports found: a slot for each, another gauge on one retires its result
    // (and starts in production mode), a port gone is said unplugged.
    void ShowPorts(const std::vector<PortReport>& ports);
    // askIfPassed: a gauge id passed already this shift is asked about first (Start All asks
    // once for all of them).
    void StartSlot(int port, bool askIfPassed = true);
    void RememberGeometry();
    // Asks whether gauges that passed already this shift are to be updated again: true for yes
    // (never while the station is ending).
    bool UpdateAgain(const QStringList& gaugeIds);
    void AbortSlot(int port);
    void ClearSlot(int port);
    void ShowLog(int port);
    SlotView& AddSlot(int port);
    void Show(SlotView& view);
    void RunnerEnded(SlotView& view, bool crashed, int exitCode, const std::string& complaint);
    void GaugeIdScanned(int port);
    // What stops a slot from starting now ("" nothing): the package, the station's settings, an
    // operator or lot not given, a gauge id not scanned where one is required.
    QString WhyNotStart(const SlotView& view) const;
    void ChooseAndLoad();
    void ChooseAndExport();
    // The idle slots show the loaded package's items (none when it was refused).
    void ShowPackageInSlots();
    void ShowEveryone();
    void LayOutSlots();
    void ChainTabOrder();
    void Tick();
    // The package line, in words that assistive technology reads too.
    void SetPackageLine(const QString& text, bool refused);
    // Pins no longer loaded go once no runner may still be reading them.
    void ReleaseRetiredPins();
    // The runs of this station since fromUtc, from its records: 0, or the store's failure with why.
    // columns: those read (empty: all, with their items).
    int ReadRuns(const std::string& fromUtc, std::vector<RunRecord>* runs, std::string* why,
                 const std::vector<std::string>& columns = {}) const;
    // The shift read whole from the records (on any thread), off the window's thread; what it
    // found is shown once it is in, with the runs that ended lately and are not ended in it.
    struct ShiftRead;
    std::shared_ptr<ShiftRead> ReadShift(const std::string& midnightUtc, int generation) const;
    void ReadShiftAside();
    void ShiftReadIn(const std::shared_ptr<ShiftRead>& read);
    // A run that ended is counted in the shift as its record says it.
    void CountRun(const SlotView& view);
    void ShowShift();

    QString mRunner;
    QString mDataFolder;
    StationConf mConf;
    QString mPackage;  // the pinned copy, loaded and allowed; empty: none
    PinnedPackage mPinned;
    std::vector<PinnedPackage> mRetiredPins;
    PackageSource mSource;  // what the operator chose, watched for a change
    QString mPackageSummary;
    std::vector<std::string> mComponents;
    std::string mStartedUtc;
    std::set<std::string> mPassedToday;  // gauge ids that passed since midnight or the start

    QPushButton* mLoad = nullptr;
    QLabel* mPackageLine = nullptr;
    QPushButton* mStartAll = nullptr;
    QPushButton* mAbortAll = nullptr;
    QCheckBox* mProduction = nullptr;
    QPushButton* mExport = nullptr;
    QLineEdit* mOperator = nullptr;
    QLineEdit* mLot = nullptr;
    QCheckBox* mRequireGaugeId = nullptr;
    QLabel* mNeeds = nullptr;     // what must be given before a slot starts
    FittedLine* mConfLine = nullptr;  // what station.conf fixes
    QScrollArea* mScroll = nullptr;
    QGridLayout* mGrid = nullptr;
    int mColumns = 0;
    ShiftView* mShiftView = nullptr;
    std::map<int, std::unique_ptr<SlotView>> mSlots;
    std::unique_ptr<PortWatch> mWatch;
    ShiftFigures mShift;
    ShiftState mShiftState;
    QString mShiftUnreadable;           // why the records could not be read ("" they could)
    bool mShiftReading = false;         // a read aside is under way
    int mShiftGeneration = 0;           // a read aside that comes after a newer read is dropped
    double mShiftReadAt = 0;            // when the last read aside began
    std::deque<std::pair<double, RunRecord>> mRecentEnds;  // the runs counted lately, with when
    std::thread mShiftReader;
    bool mEnding = false;  // quitting for a termination request: nothing is asked
    bool mShowEveryoneSoon = false;  // the slots are drawn again at the next turn of the events
};
