/*
 * Mounts a tmpfs over the folder, fills it on request and takes it away with the object. Whether
 * the mount succeeded is kept, since the destructor may detach only what was mounted here.
 */
#include "tests/support/smalldisk.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

SmallDisk::SmallDisk(const std::string& folder, std::size_t bytes) : msFolder(folder), mBytes(bytes)
{
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    mbMounted = ::mount("tarvik-test", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

SmallDisk::~SmallDisk()
{
    // MNT_DETACH takes the mount out of the tree even while a file on it is still open, where a
    // plain unmount would fail as busy.
    if (mbMounted)
        ::umount2(msFolder.c_str(), MNT_DETACH);
}

bool SmallDisk::MakeReadOnly()
{
    return ::mount("tarvik-test", msFolder.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

bool SmallDisk::Fill(const std::string& name, std::size_t spareBytes)
{
    const int file = ::open((msFolder + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0)
        return false;
    const std::vector<char> bytes(64 * 1024, 'F');
    bool filled = false;
    // A program may write beside it: the free space is looked at before each write, and a write
    // that finds no room ends the filling.
    for (std::size_t written = 0; written <= mBytes;) {
        struct statvfs status {};
        if (::statvfs(msFolder.c_str(), &status) != 0)
            break;
        const std::size_t free = static_cast<std::size_t>(status.f_bavail) * status.f_frsize;
        if (free <= spareBytes) {
            filled = true;
            break;
        }
        // The check above keeps free - spareBytes from wrapping. With 65536 bytes free and 8192 to
        // spare, at most 57344 are asked for.
        const ssize_t put = ::write(file, bytes.data(), std::min(bytes.size(), free - spareBytes));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            // No room counts as success only when nothing was to be spared.
            filled = put < 0 && errno == ENOSPC && spareBytes == 0;
            break;
        }
        written += static_cast<std::size_t>(put);
    }
    ::close(file);
    return filled;
}
