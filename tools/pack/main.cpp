// sorvane-pack: pack a folder into a game archive, and list, extract or
// verify one.

#include "PackTool.h"

#include "data/CArchive.h"

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Status 1 is returned only when a command throws, and 2 only when the arguments fit no command.
constexpr int failure = 1;
constexpr int usageError = 2;

const char* const usage =
    "usage: sorvane-pack [--key KEY] COMMAND ARGS\n"
    "  pack DIR ARCHIVE      pack every file under DIR (names use \\ between folders)\n"
    "  list ARCHIVE          print each entry's name and size\n"
    "  extract ARCHIVE DIR   write every entry below DIR\n"
    "  verify ARCHIVE        check the checksum and the directory\n"
    "The key defaults to the game's, \"M-Orvel\".\n";

struct CommandLine {
    // The key starts as CArchive::gameKey unless --key replaces it; words keeps every other
    // argument in order.
    std::string key { CArchive::gameKey };
    std::vector<std::string> words;
};

bool parse(int argc, char** argv, CommandLine& line)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--key") == 0) {
            // A trailing "--key" with no value fails the parse, so "list a.pak --key" prints the
            // usage.
            if (i + 1 >= argc)
                return false;
            // --key may appear anywhere and more than once; the last value wins.
            line.key = argv[++i];
        } else {
            line.words.emplace_back(argv[i]);
        }
    }
    // Rejecting an empty word list here lets run read w[0] without a check.
    return !line.words.empty();
}

bool run(const CommandLine& line)
{
    const std::vector<std::string>& w = line.words;
    const std::string& command = w[0];
    // The command and its word count must both match, so "list a b" prints the usage rather than
    // ignoring b.
    if (command == "pack" && w.size() == 3)
        packFolder(w[1], w[2], line.key);
    else if (command == "list" && w.size() == 2)
        listArchive(w[1], line.key, std::cout);
    else if (command == "extract" && w.size() == 3)
        extractArchive(w[1], w[2], line.key);
    else if (command == "verify" && w.size() == 2)
        verifyArchive(w[1], line.key, std::cout);
    else
        return false;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    CommandLine line;
    try {
        if (parse(argc, argv, line) && run(line))
            return 0;
    } catch (const std::exception& e) {
        std::cerr << "sorvane-pack: " << e.what() << '\n';
        return failure;
    }
    // Reached when parsing fails or run matches no command.
    std::cerr << usage;
    return usageError;
}
