/*
 * Checks the formatters that turn os-release, cpuinfo and meminfo text into one-line descriptions,
 * each giving nullopt when its input lacks what it needs. It then runs the live readers once on
 * the host.
 */
#include "platform/SystemInfo.h"

#include <gtest/gtest.h>

namespace {

TEST(SystemInfo, DescribesTheOperatingSystemFromOsReleaseAndKernel)
{
    const char* osRelease = "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n";
    // PRETTY_NAME is used without its quotes, with the kernel text appended in parentheses. Either
    // part alone is returned on its own.
    EXPECT_EQ(platform::describeOperatingSystem(osRelease, "Linux 6.1.0, x86_64"),
              "Debian GNU/Linux 12 (bookworm) (Linux 6.1.0, x86_64)");
    EXPECT_EQ(platform::describeOperatingSystem("", "Linux 6.1.0, x86_64"), "Linux 6.1.0, x86_64");
    EXPECT_EQ(platform::describeOperatingSystem(osRelease, ""), "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(platform::describeOperatingSystem("", ""), std::nullopt);
}

TEST(SystemInfo, DescribesTheProcessorByItsFirstModelNameAndCount)
{
    const char* cpuInfo = "processor\t: 0\nmodel name\t: AMD EPYC 7B13\nflags\t: fpu\n\n"
                          "processor\t: 1\nmodel name\t: AMD EPYC 7B13\n";
    // The model comes from the first "model name" line, and the count is 2 for the two processor
    // blocks. Without a model name there is no result.
    EXPECT_EQ(platform::describeProcessor(cpuInfo), "AMD EPYC 7B13 (2 CPUs)");
    EXPECT_EQ(platform::describeProcessor("processor : 0\n"), std::nullopt);
}

TEST(SystemInfo, DescribesMemoryInMegabytes)
{
    // 16384000 kB / 1024 = 16000, so the figure is in units of 1024 kB.
    EXPECT_EQ(platform::describePhysicalMemory("MemTotal:       16384000 kB\nMemFree: 1 kB\n"), "16000MB RAM");
    EXPECT_EQ(platform::describePhysicalMemory("MemFree: 1 kB\n"), std::nullopt);
    EXPECT_EQ(platform::describePhysicalMemory("MemTotal: lots\n"), std::nullopt);
}

TEST(SystemInfo, ReadsThisMachine)
{
    // Only the operating system and memory readers must succeed on the host; the processor reader
    // is not required to.
    EXPECT_TRUE(platform::operatingSystemDescription().has_value());
    EXPECT_TRUE(platform::physicalMemoryDescription().has_value());
}

}
