/*
 * Writes the game's log file. writeSystemReport truncates the file and writes a report of the
 * system and of each display adapter, and later lines are appended with one open, write and close
 * per line. Line ends are converted to CRLF. Report labels and values are converted to Shift JIS,
 * with values cut to reportValueLimit bytes on character boundaries. A failed open, write or close
 * is reported with perror and otherwise ignored.
 */
#include "app/CLogFile.h"

#include "platform/ShiftJis.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using LogFile = std::unique_ptr<std::FILE, FileCloser>;

LogFile openLog(const char* mode)
{
    // On failure fopen gives null, and perror prints the file name with the system's error text.
    LogFile file(std::fopen(CLogFile::fileName, mode));
    if (!file)
        std::perror(CLogFile::fileName);
    return file;
}

// Writes and closes; a short write or a failed close (a full disk) is
// reported like a failed open.
void writeAndClose(LogFile file, std::string_view bytes)
{
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    // release hands the FILE to fclose directly so its result can be checked, leaving the pointer
    // null so the deleter does not close it again.
    if (std::fclose(file.release()) != 0 || !written)
        std::perror(CLogFile::fileName);
}

void appendLine(std::string_view text)
{
    LogFile file = openLog("ab");
    if (file)
        writeAndClose(std::move(file), CLogFile::withCrLf(text) + "\r\n");
}

bool isShiftJisLeadByte(unsigned char byte)
{
    // The two lead-byte ranges of Shift JIS; any other byte is treated as a one-byte character.
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// Cuts at the limit without leaving half of a double-byte character.
std::string cutShiftJis(std::string text, size_t limit)
{
    size_t kept = 0;
    while (kept < text.size()) {
        // A lead byte makes a two-byte character. With "A" plus two double-byte characters (5
        // bytes), limit 5 keeps everything, while limit 4 keeps 3 bytes and drops the second
        // character whole.
        const size_t length = isShiftJisLeadByte(static_cast<unsigned char>(text[kept])) ? 2 : 1;
        if (kept + length > limit)
            break;
        kept += length;
    }
    text.resize(kept);
    return text;
}

class ReportWriter {
public:
    void line(std::string_view utf8) { text += platform::toShiftJis(utf8) + "\r\n"; }

    void value(std::string_view label, const std::optional<std::string>& value)
    {
        // A missing or empty value drops the whole line, label included.
        if (value && !value->empty())
            text += platform::toShiftJis(label) +
                    cutShiftJis(platform::toShiftJis(*value), CLogFile::reportValueLimit) + "\r\n";
    }

    void flag(const std::optional<bool>& value, std::string_view whenSet, std::string_view otherwise)
    {
        // An unknown flag writes no line; a known one chooses between the two texts.
        if (value)
            line(*value ? whenSet : otherwise);
    }

    std::string text;
};

void writeSystemSection(ReportWriter& out, const SystemReport& report)
{
    out.line("--- システム ---");
    out.value("         OS： ", report.operatingSystem);
    out.value("        CPU： ", report.processor);
    out.value("  SysMemory： ", report.physicalMemory);
    out.value("    DirectX： ", report.directXVersion);
    out.flag(report.debugRuntime, "DirectXMode： DebugRuntime", "DirectXMode： RetailRuntime");
}

void writeAdapter(ReportWriter& out, size_t index, const SystemReport::Adapter& adapter)
{
    out.line("--- ディスプレイアダプタ" + std::to_string(index) + " ---");
    out.value("       Chip： ", adapter.chip);
    out.value("       VRAM： ", adapter.videoMemory);
    out.value("        DDI： ", adapter.driverInterface);
    out.flag(adapter.directDrawAccelerated, " DirectDraw： 使用可能", " DirectDraw： 無効");
    out.flag(adapter.direct3DAccelerated, "   Direct3D： 使用可能", "   Direct3D： 無効");
    out.flag(adapter.agpEnabled, "        AGP： 使用可能", "        AGP： 無効");
}

}

std::string CLogFile::withCrLf(std::string_view text)
{
    std::string converted;
    converted.reserve(text.size());
    for (const char c : text) {
        if (c == '\n')
            converted += '\r';
        converted += c;
    }
    return converted;
}

std::string CLogFile::formatSystemReport(const SystemReport& report)
{
    ReportWriter out;
    writeSystemSection(out, report);
    // Adapters are numbered from 0 in their headings.
    for (size_t i = 0; i < report.adapters.size(); ++i)
        writeAdapter(out, i, report.adapters[i]);
    out.line("===================================");
    return out.text;
}

void CLogFile::writeSystemReport(const SystemReport& report)
{
    // Mode "wb" truncates, so every run's log begins with this report.
    LogFile file = openLog("wb");
    if (file)
        writeAndClose(std::move(file), formatSystemReport(report));
}

void CLogFile::logf(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    vlogf(format, arguments);
    va_end(arguments);
}

void CLogFile::vlogf(const char* format, va_list arguments)
{
    char buffer[logfBufferSize];
    va_list again;
    // The copy is taken before the first vsnprintf uses up the arguments, so a message too long
    // for the buffer can be formatted again.
    va_copy(again, arguments);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    if (length < 0) {
        va_end(again);
        std::fprintf(stderr, "log.txt: cannot format the message \"%s\"\n", format);
        return;
    }
    // length excludes the terminator, so the message fits only when length is at most
    // logfBufferSize - 1.
    if (static_cast<size_t>(length) < sizeof buffer) {
        va_end(again);
        appendLine(buffer);
        return;
    }
    // One extra byte holds vsnprintf's terminator and is popped afterwards: a 600-character
    // message needs 601 bytes, trimmed back to 600.
    std::string whole(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(whole.data(), whole.size(), format, again);
    va_end(again);
    whole.pop_back();
    appendLine(whole);
}

void CLogFile::logLine(std::string_view text)
{
    appendLine(text);
}
