#include "station/portwatch.h"

#include <QDir>

#include <libudev.h>

namespace {

const QString kDevices = "/dev";

}  // namespace

PortWatch::PortWatch(const QString& dataFolder, Looked looked, QObject* parent)
    : QObject(parent), mDataFolder(dataFolder), mLooked(std::move(looked))
{
    connect(&mWatcher, &QFileSystemWatcher::directoryChanged, this, [this] {
        WatchFolders();  // ports/ may have been made, or removed, since
        LookAgain();
    });
    WatchFolders();

    mUdev = udev_new();
    if (mUdev)
        mMonitor = udev_monitor_new_from_netlink(mUdev, "udev");
    if (mMonitor && (udev_monitor_filter_add_match_subsystem_devtype(mMonitor, "tty", nullptr) < 0 ||
                     udev_monitor_enable_receiving(mMonitor) < 0)) {
        udev_monitor_unref(mMonitor);
        mMonitor = nullptr;
    }
    if (mMonitor) {
        mNotifier = std::make_unique<QSocketNotifier>(udev_monitor_get_fd(mMonitor), QSocketNotifier::Read);
        connect(mNotifier.get(), &QSocketNotifier::activated, this, &PortWatch::OnDevice);
    }
    mThread = std::thread(&PortWatch::Looker, this);
}

PortWatch::~PortWatch()
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mStop = true;
    }
    mWake.notify_one();
    mThread.join();  // a look's result still on its way is dropped with this object's events
    mNotifier.reset();
    if (mMonitor)
        udev_monitor_unref(mMonitor);
    if (mUdev)
        udev_unref(mUdev);
}

void PortWatch::LookAgain()
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mWanted = true;
    }
    mWake.notify_one();
}

void PortWatch::Looker()
{
    std::unique_lock<std::mutex> lock(mMutex);
    for (;;) {
        mWake.wait(lock, [this] { return mWanted || mStop; });
        if (mStop)
            return;
        mWanted = false;  // what changes from here on is looked at again
        lock.unlock();
        std::vector<PortReport> ports = LISTFTDIPORTS_ListPorts();
        QMetaObject::invokeMethod(this, [this, ports = std::move(ports)] { mLooked(ports); }, Qt::QueuedConnection);
        lock.lock();
    }
}

// The ports folder alone: the data folder itself changes with every run (extracted packages, the
// records' journal). While there is no ports folder (it could not be made), the data folder is
// watched for it to appear.
void PortWatch::WatchFolders()
{
    const QString ports = mDataFolder + "/ports";
    QDir().mkpath(ports);
    const QString watched = QDir(ports).exists() ? ports : mDataFolder;
    const QStringList now = mWatcher.directories();
    for (const QString& folder : now)
        if (folder != watched && folder != kDevices)
            mWatcher.removePath(folder);
    if (!now.contains(watched))
        mWatcher.addPath(watched);
    // Where udev runs no daemon (a container), the kernel still makes and removes the adapters'
    // device nodes: /dev itself is watched too (its pseudo-terminals live apart, in /dev/pts).
    if (!now.contains(kDevices) && QDir(kDevices).exists())
        mWatcher.addPath(kDevices);
}

void PortWatch::OnDevice()
{
    // Every waiting event is taken, so that the notifier does not fire again for them.
    while (udev_device* device = udev_monitor_receive_device(mMonitor))
        udev_device_unref(device);
    LookAgain();
}
