/*
 * Checks CLogFile. formatSystemReport turns a SystemReport into the header, label lines and
 * closing line that start log.txt, and its output is compared byte for byte. logLine, logf and
 * writeSystemReport then write log.txt in a temporary directory. Writing the report truncates the
 * file, later lines are appended with CRLF, and a failed write is reported on stderr.
 */
#include "app/CLogFile.h"

#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace {

using namespace std::string_literals;

// Every field is set and there is one adapter, so each report line appears.
SystemReport fullReport()
{
    SystemReport report;
    report.operatingSystem = "Debian GNU/Linux 12";
    report.processor = "AMD EPYC (2 CPUs)";
    report.physicalMemory = "2048MB RAM";
    report.directXVersion = "OpenGL 4.5";
    report.debugRuntime = false;
    SystemReport::Adapter adapter;
    adapter.chip = "llvmpipe";
    adapter.videoMemory = "256 MB";
    adapter.driverInterface = "GLSL 4.50";
    adapter.directDrawAccelerated = true;
    adapter.direct3DAccelerated = false;
    adapter.agpEnabled = true;
    report.adapters = {adapter};
    return report;
}

const std::string colon = "\x81\x46 ";  // full-width colon in Shift-JIS, then a space
// These are the bytes written for an adapter flag that is true and for one that is false, as the
// expected text below pairs them.
const std::string usable = "\x8E\x67\x97\x70\x89\xC2\x94\x5C";
const std::string disabled = "\x96\xB3\x8C\xF8";
// The closing line of each report here: 35 '=' followed by CRLF.
const std::string closingLine = std::string(35, '=') + "\r\n";

TEST(SystemReportFormat, WritesEveryLineInShiftJisWithCrLf)
{
    // Labels are padded on the left to eleven characters, the width of "DirectXMode". debugRuntime
    // false prints RetailRuntime, and the adapter header carries its index 0.
    const std::string expected =
        "--- \x83\x56\x83\x58\x83\x65\x83\x80 ---\r\n"s +
        "         OS" + colon + "Debian GNU/Linux 12\r\n" +
        "        CPU" + colon + "AMD EPYC (2 CPUs)\r\n" +
        "  SysMemory" + colon + "2048MB RAM\r\n" +
        "    DirectX" + colon + "OpenGL 4.5\r\n" +
        "DirectXMode" + colon + "RetailRuntime\r\n" +
        "--- \x83\x66\x83\x42\x83\x58\x83\x76\x83\x8C\x83\x43\x83\x41\x83\x5F\x83\x76\x83\x5E" "0 ---\r\n" +
        "       Chip" + colon + "llvmpipe\r\n" +
        "       VRAM" + colon + "256 MB\r\n" +
        "        DDI" + colon + "GLSL 4.50\r\n" +
        " DirectDraw" + colon + usable + "\r\n" +
        "   Direct3D" + colon + disabled + "\r\n" +
        "        AGP" + colon + usable + "\r\n" +
        closingLine;
    EXPECT_EQ(CLogFile::formatSystemReport(fullReport()), expected);
}

TEST(SystemReportFormat, LeavesOutWhatCannotBeRead)
{
    SystemReport report;
    // An empty value drops its line. DirectXMode stays because it comes from a bool, here printing
    // DebugRuntime.
    report.processor = "";
    report.debugRuntime = true;
    EXPECT_EQ(CLogFile::formatSystemReport(report), "--- \x83\x56\x83\x58\x83\x65\x83\x80 ---\r\n"s +
                                                        "DirectXMode" + colon + "DebugRuntime\r\n" + closingLine);
}

TEST(SystemReportFormat, NumbersTwoAdaptersFromZero)
{
    SystemReport report;
    // Two default adapters get headers numbered 0 and 1, in that order.
    report.adapters.resize(2);
    const std::string text = CLogFile::formatSystemReport(report);
    const size_t first = text.find("\x83\x5E" "0 ---\r\n");
    const size_t second = text.find("\x83\x5E" "1 ---\r\n");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    EXPECT_LT(first, second);
}

TEST(SystemReportFormat, CutsLongValuesAt99BytesWithoutSplittingACharacter)
{
    SystemReport report;
    report.operatingSystem = std::string(120, 'x');
    // The 120-byte value is cut to exactly 99 bytes. For the processor, 98 bytes plus a multi-byte
    // character would pass 99, so the character is dropped whole and 98 bytes remain.
    report.processor = std::string(98, 'x') + "使";
    const std::string text = CLogFile::formatSystemReport(report);
    EXPECT_NE(text.find(colon + std::string(99, 'x') + "\r\n"), std::string::npos);
    EXPECT_NE(text.find("CPU" + colon + std::string(98, 'x') + "\r\n"), std::string::npos);
}

class LogFileTest : public testing::Test {
protected:
    // log.txt is written into this directory, and each test reads it back from there.
    TempDirectory directory{true};
};

TEST_F(LogFileTest, TheReportTruncatesWhatWasLoggedBefore)
{
    // This line is logged before the report and is gone afterwards.
    CLogFile::logLine("written during init");
    CLogFile::writeSystemReport(SystemReport{});
    CLogFile::logLine("after");
    EXPECT_EQ(directory.read("log.txt"),
              "--- \x83\x56\x83\x58\x83\x65\x83\x80 ---\r\n"s + closingLine + "after\r\n");
}

TEST_F(LogFileTest, LinesAppendWithEveryLineBreakAsCrLf)
{
    // An empty line still writes CRLF, an embedded "\n" becomes CRLF, and logf formats as printf
    // does.
    CLogFile::logLine("");
    CLogFile::logLine("two\nlines");
    CLogFile::logf("%s=%d", "n", 5);
    EXPECT_EQ(directory.read("log.txt"), "\r\ntwo\r\nlines\r\nn=5\r\n");
}

TEST_F(LogFileTest, LogfWritesAMessageLongerThanItsBufferWhole)
{
    // A message 100 bytes longer than logf's buffer still arrives whole.
    const std::string longText(CLogFile::logfBufferSize + 100, 'y');
    CLogFile::logf("<%s>", longText.c_str());
    EXPECT_EQ(directory.read("log.txt"), "<" + longText + ">\r\n");
}

TEST_F(LogFileTest, AWriteThatDoesNotReachTheDiskIsReported)
{
    // Writes to /dev/full fail for lack of space, so both the line and the report must print a
    // message starting "log.txt: " to stderr.
    std::filesystem::create_symlink("/dev/full", directory.path / CLogFile::fileName);
    for (const auto& write : {std::function<void()>([] { CLogFile::logLine("lost"); }),
                              std::function<void()>([] { CLogFile::writeSystemReport(SystemReport{}); })}) {
        // Capturing restarts for each write, because GetCapturedStderr ends the capture.
        testing::internal::CaptureStderr();
        write();
        EXPECT_NE(testing::internal::GetCapturedStderr().find("log.txt: "), std::string::npos);
    }
}

TEST_F(LogFileTest, TextIsWrittenUnchanged)
{
    // Non-ASCII bytes and a '%' pass through unchanged, so logLine does not treat its text as a
    // format.
    CLogFile::logLine("\x82\xA0 100%");
    EXPECT_EQ(directory.read("log.txt"), "\x82\xA0 100%\r\n");
}

}
