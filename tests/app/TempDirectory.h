/*
 * Gives each test its own directory under the system temp directory, named from the process id and
 * a counter that increases with every instance in the process. The constructor deletes any
 * existing directory of that name, creates it, and can make it the current directory. The
 * destructor switches back to the directory that was current at construction and then deletes the
 * whole tree.
 */
#pragma once
// A fresh directory for one test, removed afterwards; optionally the current
// directory while it exists (log.txt is written to the current directory).

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

class TempDirectory {
public:
    explicit TempDirectory(bool enter)
        : previous(std::filesystem::current_path()),
          path(std::filesystem::temp_directory_path() /
               ("sorvane-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++)))
    {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
        if (enter)
            std::filesystem::current_path(path);
    }
    ~TempDirectory()
    {
        // The previous directory is restored before the removal, so the tree is not the current
        // directory while it is deleted. When enter was false, this sets the same directory that
        // was already current.
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(path);
    }
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    std::string file(const std::string& name) const { return (path / name).string(); }

    std::string read(const std::string& name) const
    {
        std::ifstream in(path / name, std::ios::binary);
        std::ostringstream contents;
        contents << in.rdbuf();
        return contents.str();
    }

    void write(const std::string& name, const std::string& text) const
    {
        // Missing parent folders are created first, so a nested name such as "sub/x.txt" can be
        // written in one call.
        std::filesystem::create_directories((path / name).parent_path());
        std::ofstream(path / name, std::ios::binary) << text;
    }

    const std::filesystem::path previous;
    const std::filesystem::path path;

private:
    static int& counter()
    {
        static int next = 0;
        return next;
    }
};
