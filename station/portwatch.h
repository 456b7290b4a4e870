// Watches the ports the station can use and looks at them when they may have changed: a tty device
// added or removed (udev's monitor through libudev, and /dev watched, for real adapters) or a link
// made or removed in the data folder's ports/ folder (the simulated gauges). The look runs on a
// thread of its own, so that the window never waits for it, and starts as soon as a change is
// seen: changes seen while a look runs are looked at once more right after it, never later. What
// a look found is told on the watch's own thread.
#pragma once

#include "platform/helpers.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QSocketNotifier>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct udev;
struct udev_monitor;

class PortWatch : public QObject {
public:
    using Looked = std::function<void(const std::vector<PortReport>&)>;
    // dataFolder: the folder that holds (or will hold) ports/; looked: told each look's ports.
    PortWatch(const QString& dataFolder, Looked looked, QObject* parent = nullptr);
    ~PortWatch() override;

    // Looks again now (as a change does).
    void LookAgain();

private:
    void WatchFolders();
    void OnDevice();
    void Looker();

    QString mDataFolder;
    Looked mLooked;
    QFileSystemWatcher mWatcher;
    udev* mUdev = nullptr;
    udev_monitor* mMonitor = nullptr;
    std::unique_ptr<QSocketNotifier> mNotifier;
    std::mutex mMutex;
    std::condition_variable mWake;
    bool mWanted = false;  // a change not yet looked at
    bool mStop = false;
    std::thread mThread;
};
