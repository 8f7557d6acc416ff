#pragma once
// Descriptions of the machine for the system report, read from uname,
// /etc/os-release, /proc/cpuinfo and /proc/meminfo. Each is empty when its
// source cannot be read. The parse functions take the file text so that
// they can be checked on fixed samples.

#include <optional>
#include <string>
#include <string_view>

namespace platform {

std::optional<std::string> operatingSystemDescription();
std::optional<std::string> processorDescription();
std::optional<std::string> physicalMemoryDescription();

// "PRETTY_NAME (sysname release, machine)"; either half may be missing.
std::optional<std::string> describeOperatingSystem(std::string_view osReleaseText, std::string_view kernel);
// "model name (N CPUs)".
std::optional<std::string> describeProcessor(std::string_view cpuInfoText);
// "NMB RAM" from MemTotal.
std::optional<std::string> describePhysicalMemory(std::string_view memInfoText);

}
