#pragma once
// What the system report of log.txt says about the machine. A missing value
// leaves its line out.

#include <optional>
#include <string>
#include <vector>

struct SystemReport {
    struct Adapter {
        std::optional<std::string> chip;
        std::optional<std::string> videoMemory;
        std::optional<std::string> driverInterface;
        std::optional<bool> directDrawAccelerated;
        std::optional<bool> direct3DAccelerated;
        std::optional<bool> agpEnabled;
    };

    std::optional<std::string> operatingSystem;
    std::optional<std::string> processor;
    std::optional<std::string> physicalMemory;
    std::optional<std::string> directXVersion;
    std::optional<bool> debugRuntime;
    std::vector<Adapter> adapters;
};

// Reads the machine: uname and os-release, /proc/cpuinfo, /proc/meminfo, and
// the strings of the current OpenGL context for the graphics lines.
SystemReport collectSystemReport();
