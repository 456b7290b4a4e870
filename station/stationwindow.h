// The station window: a slot for every port the tool can use, one package for all, each slot's
// gauge updated by a runner of its own (tarvik-updater-cli --json --port N, a child process whose
// events the slot follows), production mode, and the shift at a glance from this station's records.
// A runner's failure, hang or crash touches its own slot alone.
#pragma once

#include "package/pinnedpackage.h"
#include "station/shift.h"
#include "station/slot.h"

#include <QCheckBox>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QWidget>

#include <map>
#include <memory>
#include <string>

class PortWatch;
class QChartView;
class QGroupBox;
class QLineEdit;
class QProgressBar;
class QVBoxLayout;
class QBarSet;
class QCloseEvent;
class QTimer;

class StationWindow : public QWidget {
    Q_OBJECT
public:
    // runner: the path of tarvik-updater-cli; dataFolder: the station's data folder.
    StationWindow(const QString& runner, const QString& dataFolder, QWidget* parent = nullptr);
    ~StationWindow() override;

    // Loads the package for every slot, judged as the runner judges it: true when it may be sent.
    // Its bytes are read once and pinned: every slot's runner sends them, whatever lies at path
    // later, and judges them again under the policy as it is at the slot's start.
    bool LoadPackage(const QString& path);
    void StartAll();
    void AbortAll();
    // Looks at the ports again (the watch does it by itself when they change).
    void RefreshPorts();
    // Reads the shift's figures from the records again (done by itself a moment after runs end).
    void RefreshShift();

    const SlotState* Slot(int port) const;
    // The process id of the slot's runner while it runs; 0: none.
    long long RunnerProcessId(int port) const;
    const ShiftFigures& Shift() const { return mShift; }
    int RunnersRunning() const;
    // A termination request: each runner is passed the signal (it ends and records its run as
    // ended by it) and given a few seconds, every dialog closes, and the station quits.
    void EndForTermination(int signalNumber);

protected:
    // With runs under way the operator is asked first; closing aborts them, each runner ending its
    // run and its record.
    void closeEvent(QCloseEvent* event) override;

private:
    struct SlotView;

    void StartSlot(int port);
    void AbortSlot(int port);
    void ClearSlot(int port);
    SlotView& AddSlot(int port);
    void Show(SlotView& view);

    void ReadRunner(SlotView& view);
    void RunnerFinished(SlotView& view, int exitCode, QProcess::ExitStatus status);
    void ChooseAndLoad();
    // The idle slots show the loaded package's items (none when it was refused).
    void ShowPackageInSlots();
    void UpdateStartAll();
    void ChainTabOrder();
    void ShowShift();
    void Tick();
    // The package line, in words that assistive technology reads too.
    void SetPackageLine(const QString& text, bool refused);
    // Pins no longer loaded go once no runner may still be reading them.
    void ReleaseRetiredPins();

    QString mRunner;
    QString mDataFolder;
    QString mPackage;  // the pinned copy, loaded and allowed; empty: none
    PinnedPackage mPinned;
    std::vector<PinnedPackage> mRetiredPins;
    PackageSource mSource;  // what the operator chose, watched for a change
    QString mPackageSummary;
    std::vector<std::string> mComponents;
    std::string mStartedUtc;

    QPushButton* mLoad = nullptr;
    QLabel* mPackageLine = nullptr;
    QPushButton* mStartAll = nullptr;
    QPushButton* mAbortAll = nullptr;
    QCheckBox* mProduction = nullptr;
    QVBoxLayout* mSlotsLayout = nullptr;
    QLabel* mShiftText = nullptr;
    QChartView* mChart = nullptr;
    std::array<QBarSet*, 3> mHourSets {};
    QTimer* mShiftTimer = nullptr;  // the shift read again once the runs that just ended are in
    std::map<int, std::unique_ptr<SlotView>> mSlots;
    std::unique_ptr<PortWatch> mWatch;
    ShiftFigures mShift;
    bool mEnding = false;  // quitting for a termination request: nothing is asked
};
