// The per-user data folder's place, as the freedesktop base directories name it: no Qt, so that
// the package tool needs none.
#include "platform/helpers.h"

#include "platform/helperlog.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <pwd.h>
#include <unistd.h>

std::string LocalAppDataFolder()
{
    // $XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/')
        return data;
    std::string home;
    if (const char* variable = std::getenv("HOME"); variable && *variable)
        home = variable;
    else if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir)
        home = user->pw_dir;
    if (home.empty())
        return "";
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    return home + "/.local/share";
}

int FILECOMPUTILS_Init()
{
    return 0;
}

int FILECOMPUTILS_GetLocalAppDataPath(char* buffer, std::size_t bufferSize)
{
    std::string folder = LocalAppDataFolder();
    if (folder.empty()) {
        HELPERS_Log("FILECOMPUTILS_GetLocalAppDataPath::CDotNetInvokeGenericMember=%ld %s %s", -1L,
                    "no local application-data folder", "");
        return kHelperCallFailed;
    }
    // The data folder is made inside this folder, which a fresh account may not have yet.
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    std::string path = folder + "/Tarvik";
    if (path.size() + 1 > bufferSize) {
        HELPERS_Log("FILECOMPUTILS_GetLocalAppDataPath::CDotNetInvokeGenericMember=%ld %s %s", -1L, "path too long",
                    folder.c_str());
        return kHelperCallFailed;
    }
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return 0;
}
