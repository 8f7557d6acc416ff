#pragma once
// The writer of log.txt in the current directory. No file stays open between
// calls: every line is in the file when its call returns. Line breaks are
// written as CR LF, also those inside the texts handed in.

#include "app/SystemReport.h"

#include <cstdarg>
#include <string>
#include <string_view>

class CLogFile {
public:
    static constexpr const char* fileName = "log.txt";
    static constexpr size_t logfBufferSize = 512;
    // Longest system value the report writes, in Shift-JIS bytes.
    static constexpr size_t reportValueLimit = 99;

    // Truncates log.txt and writes the report.
    static void writeSystemReport(const SystemReport& report);
    // One line; a message longer than the buffer is written whole.
    static void logf(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void vlogf(const char* format, va_list arguments);
    static void logLine(std::string_view text);

    // The report's bytes: Shift-JIS, each line ended by CR LF.
    static std::string formatSystemReport(const SystemReport& report);
    // Text as the file receives it: every LF preceded by CR.
    static std::string withCrLf(std::string_view text);
};
