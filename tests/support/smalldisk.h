// A small filesystem of its own (tmpfs) mounted over a folder for the length of a test, to run out
// of space, or to be made read-only, for real. Mounting needs root; where it is refused, Mounted()
// is false and the test skips.
#pragma once

#include <cstddef>
#include <string>

class SmallDisk {
public:
    SmallDisk(const std::string& folder, std::size_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Mounted() const { return mbMounted; }
    bool MakeReadOnly();
    // Fills the free space with a file of the given name, leaving spareBytes (whole pages) free,
    // whatever a program writes beside it meanwhile: true once no more than those are left (with
    // none to spare, once a write found no room).
    bool Fill(const std::string& name, std::size_t spareBytes = 0);

private:
    std::string msFolder;
    std::size_t mBytes;
    bool mbMounted = false;
};
