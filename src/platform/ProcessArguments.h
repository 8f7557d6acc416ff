#pragma once
// The process's argument vector, kept from main() so that the game object
// can parse it during construction as the Windows entry point would.

#include <string>
#include <vector>

namespace platform {

void setProcessArguments(int argc, const char* const* argv);
const std::vector<std::string>& processArguments();

}
