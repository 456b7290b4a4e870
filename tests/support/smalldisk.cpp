#include "tests/support/smalldisk.h"

#include <fstream>
#include <string>
#include <vector>

#include <sys/mount.h>
#include <sys/statvfs.h>

SmallDisk::SmallDisk(const std::string& folder, std::size_t bytes) : msFolder(folder), mBytes(bytes)
{
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    mbMounted = ::mount("tarvik-test", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

SmallDisk::~SmallDisk()
{
    if (mbMounted)
        ::umount2(msFolder.c_str(), MNT_DETACH);
}

bool SmallDisk::MakeReadOnly()
{
    return ::mount("tarvik-test", msFolder.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

bool SmallDisk::Fill(const std::string& name, std::size_t spareBytes)
{
    struct statvfs status {};
    if (::statvfs(msFolder.c_str(), &status) != 0)
        return false;
    const std::size_t free = static_cast<std::size_t>(status.f_bavail) * status.f_frsize;
    if (free < spareBytes)
        return false;
    std::ofstream file(msFolder + "/" + name, std::ios::binary);
    std::vector<char> bytes(free - spareBytes, 'F');
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}
