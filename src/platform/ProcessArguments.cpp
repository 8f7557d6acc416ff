/*
 * Keeps a copy of main's arguments in a vector created on first use; each setProcessArguments call
 * replaces any earlier copy.
 */
#include "platform/ProcessArguments.h"

namespace platform {

namespace {
std::vector<std::string>& storedArguments()
{
    static std::vector<std::string> arguments;
    return arguments;
}
}

void setProcessArguments(int argc, const char* const* argv)
{
    storedArguments().assign(argv, argv + argc);
}

const std::vector<std::string>& processArguments()
{
    return storedArguments();
}

}
