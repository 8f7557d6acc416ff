#pragma once
// Paths are built as the game builds them, Windows style ("\data\x.bin"
// appended to a directory); they become file-system paths only when opened.

#include <string>

namespace platform {

// The directory of the running executable, ending in "/"; empty if unknown.
std::string executableDirectory();

// Turns every backslash into "/"; doubled separators are accepted by Linux.
std::string toFileSystemPath(const std::string& path);

// Makes a directory name end in exactly one "/" (an empty name stays empty).
std::string withTrailingSeparator(const std::string& directory);

}
