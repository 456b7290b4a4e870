#include "station/portwatch.h"

#include <QDir>

#include <libudev.h>

namespace {

constexpr int kSettleMilliseconds = 250;  // a plug's several events are told once

}  // namespace

PortWatch::PortWatch(const QString& dataFolder, QObject* parent) : QObject(parent), mDataFolder(dataFolder)
{
    mSettle.setSingleShot(true);
    mSettle.setInterval(kSettleMilliseconds);
    connect(&mSettle, &QTimer::timeout, this, &PortWatch::Changed);
    connect(&mWatcher, &QFileSystemWatcher::directoryChanged, this, [this] {
        WatchFolders();  // ports/ may have been made since
        mSettle.start();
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
}

PortWatch::~PortWatch()
{
    mNotifier.reset();
    if (mMonitor)
        udev_monitor_unref(mMonitor);
    if (mUdev)
        udev_unref(mUdev);
}

void PortWatch::WatchFolders()
{
    for (const QString& folder : {mDataFolder, mDataFolder + "/ports"})
        if (QDir(folder).exists() && !mWatcher.directories().contains(folder))
            mWatcher.addPath(folder);
}

void PortWatch::OnDevice()
{
    // Every waiting event is taken, so that the notifier does not fire again for them.
    while (udev_device* device = udev_monitor_receive_device(mMonitor))
        udev_device_unref(device);
    mSettle.start();
}
