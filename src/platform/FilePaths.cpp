/*
 * Finds the running executable's directory through the /proc/self/exe link, and turns the game's
 * backslash paths into Linux ones; withTrailingSeparator prepares a directory for such paths to be
 * appended.
 */
#include "platform/FilePaths.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace platform {

std::string executableDirectory()
{
    std::error_code error;
    const std::string path = std::filesystem::read_symlink("/proc/self/exe", error).string();
    if (error) {
        std::fprintf(stderr, "the executable's folder is unknown (%s); game files are looked for in the current folder\n",
                     error.message().c_str());
        return {};
    }
    // Keeps everything up to the last '/', so "/opt/g/game" gives "/opt/g/"; a path without any
    // '/' gives an empty directory.
    const size_t cut = path.rfind('/');
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string toFileSystemPath(const std::string& path)
{
    std::string converted = path;
    std::replace(converted.begin(), converted.end(), '\\', '/');
    return converted;
}

std::string withTrailingSeparator(const std::string& directory)
{
    if (directory.empty() || directory.back() == '/')
        return directory;
    return directory + '/';
}

}
