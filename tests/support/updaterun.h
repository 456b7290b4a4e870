// An update run as the operator makes it, through the real panel against the simulated gauge:
// load a package, open the gauge's port, press Start Update and switch the gauge on.
#pragma once

#include "package/packagebuilder.h"
#include "sim/gaugesim.h"

#include <QObject>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// Waits (up to seconds) for the records' writer to have written every record handed to it.
bool RecordsWritten(double seconds = 20);

class UpdateRun : public ::testing::Test {
protected:
    static constexpr int kGaugePort = 4;
    static constexpr double kWatchdogSeconds = 60;  // the longest case waits out six 5-second waits

    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // A new gauge on the test's port, on the cable the test chose (the old one let go first).
    void PlugInGauge(const GaugeBehaviour& behaviour = {});
    // Plugs in a gauge, loads the package through the panel and opens the gauge's port.
    void Prepare(const std::vector<PackageRecord>& records, const GaugeBehaviour& behaviour = {});
    // Presses Start Update, switches the gauge on switchOnAfter seconds later (never when negative;
    // in process, on the gauge's clock)
    // and returns when the run is over; a run still going after kWatchdogSeconds fails the test,
    // with the status box and the log, and is aborted. byKeyboard: Enter on the focused button, which
    // must be Start Update.
    void Run(double switchOnAfter = 0.3, bool byKeyboard = false);
    // While the run goes on: once condition holds, does action (once); in process, on the gauge's
    // clock.
    void When(std::function<bool()> condition, std::function<void()> action);
    void PressWhen(std::function<bool()> condition, const char* button);
    // The row of item n (from 1) shows status.
    bool RowShows(int n, const char* status) const;

    std::vector<std::string> Statuses() const;     // the items' status cells, in order
    std::vector<std::string> StatusLines() const;  // the status box since Prepare, line by line
    static std::vector<std::string> AllStatusLines();
    bool Green() const;
    bool Red() const;

    // The gauge's, made by Prepare: in process, on its own clock, unless a test needs a real terminal.
    GaugeSim::Cable cable = GaugeSim::Cable::InProcess;
    std::unique_ptr<GaugeSim> gauge;
    // What the test's timers and watches hang on (a QTimer::singleShot's context): gone with the
    // test, so that none fires into the next one or at a gauge let go.
    std::unique_ptr<QObject> timers;
    std::vector<uint8_t> image;  // the firmware image of FirmwareRecord
    double runSeconds = 0;
    std::vector<std::string> loadLines;  // the status box once Prepare loaded and opened

    PackageRecord FirmwareRecord(std::size_t bytes);
    // A gauge that goes straight into its application firmware when switched on.
    static GaugeBehaviour ApplicationOnly(GaugeBehaviour behaviour = {})
    {
        behaviour.bootloader = false;
        return behaviour;
    }
};
