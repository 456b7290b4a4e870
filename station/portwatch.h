// Tells when the ports the station can use may have changed: a tty device added or removed (udev's
// monitor through libudev, and /dev watched, for real adapters) or a link made or removed in the
// data folder's ports/ folder (the simulated gauges). Several changes close together are told once.
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <memory>

struct udev;
struct udev_monitor;

class PortWatch : public QObject {
    Q_OBJECT
public:
    // dataFolder: the folder that holds (or will hold) ports/.
    explicit PortWatch(const QString& dataFolder, QObject* parent = nullptr);
    ~PortWatch() override;

signals:
    void Changed();

private:
    void WatchFolders();
    void OnDevice();

    QString mDataFolder;
    QFileSystemWatcher mWatcher;
    QTimer mSettle;
    udev* mUdev = nullptr;
    udev_monitor* mMonitor = nullptr;
    std::unique_ptr<QSocketNotifier> mNotifier;
};
