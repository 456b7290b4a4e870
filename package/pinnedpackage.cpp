/*
 * Copies package bytes into a private folder, and tells when the file they came from has changed.
 * Pin reads an archive and hands its bytes to PinBytes, which releases the earlier pin, clears
 * folders of ended processes and writes a fresh copy. The record is filled only once the copy is
 * written and synced, so a failure there leaves it empty. SourceChanged works apart from pinning:
 * it compares file identities and hashes the file only when they differ.
 */
#include "package/pinnedpackage.h"

#include "package/signature.h"
#include "platform/helpers.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kPinnedFolderName = "/pinned";

constexpr std::size_t kSha256HexChars = 64;

// The process that pinned a folder named SHA256.PID; 0 for a name of another form.
long PinnerOf(const std::string& name)
{
    // For 64 hex digits followed by ".4711", the first character that is no hex digit is the dot
    // at index 64, and the result is 4711.
    if (name.size() < kSha256HexChars + 2 || name[kSha256HexChars] != '.' ||
        name.find_first_not_of("0123456789abcdef") != kSha256HexChars)
        return 0;
    const std::string pid = name.substr(kSha256HexChars + 1);
    // At most nine digits, so the largest value, 999999999, fits a 32-bit pid_t.
    if (pid.size() > 9 || pid.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return std::strtol(pid.c_str(), nullptr, 10);
}

// Folders of programs that are gone: nobody reads them now. Nothing else there is touched.
void RemoveAbandoned(const std::string& folder)
{
    DIR* listing = ::opendir(folder.c_str());
    if (!listing)
        return;
    // Collected first and removed after closedir, so that the folder does not change under
    // readdir.
    std::vector<std::string> gone;
    while (const dirent* entry = ::readdir(listing)) {
        const long pid = PinnerOf(entry->d_name);
        // Signal 0 only asks whether the process exists. EPERM means it runs under another user,
        // so only ESRCH counts as gone.
        if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            gone.push_back(folder + "/" + entry->d_name);
    }
    ::closedir(listing);
    for (const std::string& path : gone) {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
}

bool WriteAll(int file, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than offered: if it takes 4 of 10, the next call offers 6
        // from offset 4.
        const ssize_t wrote = ::write(file, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

// A folder of this user's alone: made so, or already there as a folder this user owns that
// nobody else may enter.
bool PrivateFolder(const std::string& path, std::string* why)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        *why = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat status {};
    // lstat sees a symbolic link as itself, so a link to a folder is refused. Mode 0750 & 077
    // leaves 050 and is refused too.
    if (::lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() ||
        (status.st_mode & 077) != 0) {
        *why = path + " is not a folder of this user's alone";
        return false;
    }
    return true;
}

}  // namespace

int PINNEDPACKAGE_Pin(const std::string& dataFolder, const std::string& source, PinnedPackage* pinned, std::string* why)
{
    std::string bytes;
    if (FILECOMPUTILS_ReadArchive(source.c_str(), &bytes, why) != 0)
        return -1;
    return PINNEDPACKAGE_PinBytes(dataFolder, bytes, std::filesystem::path(source).filename().string(), pinned, why);
}

int PINNEDPACKAGE_PinBytes(const std::string& dataFolder, const std::string& bytes, const std::string& name,
                           PinnedPackage* pinned, std::string* why)
{
    PINNEDPACKAGE_Release(pinned);
    const std::string top = dataFolder + kPinnedFolderName;
    // The name becomes the last part of the path; a slash or ".." would lead out of the pinned
    // folder.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
        *why = "no package name";
        return -1;
    }
    if (!PrivateFolder(top, why))
        return -1;
    RemoveAbandoned(top);
    const std::string sha256 = SIGNATURE_Sha256(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    const std::string folder = top + "/" + sha256 + "." + std::to_string(::getpid());
    std::error_code ignored;
    // An ended process may have had this same pid and left a copy of the same bytes; O_EXCL below
    // would fail on its file.
    std::filesystem::remove_all(folder, ignored);
    if (!PrivateFolder(folder, why))
        return -1;
    const std::string path = folder + "/" + name;
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    const bool written = file >= 0 && WriteAll(file, bytes) && ::fsync(file) == 0;
    // Saved before close, which may overwrite errno.
    const int error = errno;
    if (file >= 0)
        ::close(file);
    if (!written) {
        *why = path + ": " + std::strerror(error);
        std::filesystem::remove_all(folder, ignored);
        return -1;
    }
    pinned->path = path;
    pinned->sha256 = sha256;
    return 0;
}

void PINNEDPACKAGE_Release(PinnedPackage* pinned)
{
    if (!pinned->path.empty()) {
        std::error_code ignored;
        // Deletes the whole folder around the path, so the record must be one that PinBytes
        // filled.
        std::filesystem::remove_all(std::filesystem::path(pinned->path).parent_path(), ignored);
    }
    *pinned = PinnedPackage {};
}

std::string PINNEDPACKAGE_Identity(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return "";
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino) + ":" + std::to_string(status.st_size) + ":" +
           std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec) + ":" +
           std::to_string(status.st_ctim.tv_sec) + "." + std::to_string(status.st_ctim.tv_nsec);
}

bool PINNEDPACKAGE_SourceChanged(PackageSource* source)
{
    if (source->path.empty())
        return false;
    const std::string now = PINNEDPACKAGE_Identity(source->path);
    if (now == source->identity)
        return source->changed;
    long long bytes = 0;
    std::string sha256;
    source->identity = now;
    // The answer is kept with the new identity, so an unchanged file is not hashed again. A
    // missing or unreadable file counts as changed.
    source->changed = now.empty() || !SIGNATURE_HashFile(source->path, &bytes, &sha256) || sha256 != source->sha256;
    return source->changed;
}
