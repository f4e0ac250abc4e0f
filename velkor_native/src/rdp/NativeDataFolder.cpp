/*
 * Works out the data folder from environment variables, with the user database as a fallback for
 * the home folder, and creates folders on disk. nativeDataFolder reads the environment afresh and
 * only builds the text, so a caller that writes there runs makeFolders first.
 */
#include "rdp/NativeDataFolder.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#ifndef _WIN32
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace velkor::native {
namespace {

// Unset and empty both come back as an empty string, so an empty variable falls through to the
// next choice.
std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

#ifndef _WIN32
std::string homeFolder()
{
    std::string home = env("HOME");
    if (!home.empty())
        return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/";
}
#endif

} // namespace

std::string nativeDataFolder()
{
    if (std::string overridden = env("VELKOR_NATIVE_DATA_DIR"); !overridden.empty())
        return overridden;
#ifdef _WIN32
    std::string base = env("APPDATA");
    return base + "\\Velkor\\Velkor";
#else
    std::string base = env("XDG_DATA_HOME");
    if (base.empty())
        base = homeFolder() + "/.local/share";
    return base + "/Velkor/Velkor";
#endif
}

bool makeFolders(const std::string& path)
{
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        return true;
#ifdef _WIN32
    // create_directories returns false for a folder that is already there, hence the second look.
    return std::filesystem::create_directories(path, ec) || std::filesystem::is_directory(path, ec);
#else
    // One level at a time so that every folder we add is owner-only: it holds what the user trusts.
    std::filesystem::path built;
    for (const auto& part : std::filesystem::path(path)) {
        built /= part;
        if (std::filesystem::is_directory(built, ec))
            continue;
        // EEXIST passes because another process may have made the folder since the check above.
        if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return std::filesystem::is_directory(path, ec);
#endif
}

} // namespace velkor::native
