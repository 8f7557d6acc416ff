/*
 * Converts UTF-8 to CP932 through one iconv handle, opened on first use by toShiftJis. When the
 * handle cannot be opened, perror reports it once and the text is returned unchanged.
 */
#include "platform/ShiftJis.h"

#include <cerrno>
#include <cstdio>
#include <iconv.h>

namespace platform {

namespace {

class Converter {
public:
    Converter() : handle(iconv_open("CP932", "UTF-8"))
    {
        if (handle == invalidHandle)
            std::perror("iconv_open(CP932, UTF-8)");
    }
    ~Converter()
    {
        if (handle != invalidHandle)
            iconv_close(handle);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    std::string convert(std::string_view utf8) const
    {
        if (handle == invalidHandle)
            return std::string(utf8);
        std::string result;
        char* in = const_cast<char*>(utf8.data());
        size_t inLeft = utf8.size();
        char chunk[256];
        while (inLeft > 0) {
            char* out = chunk;
            size_t outLeft = sizeof chunk;
            const size_t converted = iconv(handle, &in, &inLeft, &out, &outLeft);
            result.append(chunk, out);
            // E2BIG only means the 256-byte chunk filled up; the loop appends the chunk and
            // continues. Any other error puts '?' in place of one UTF-8 sequence.
            if (converted == static_cast<size_t>(-1) && errno != E2BIG)
                replaceUnconvertible(in, inLeft, result);
        }
        // Resets the handle's conversion state so that the next call starts fresh.
        iconv(handle, nullptr, nullptr, nullptr, nullptr);
        return result;
    }

private:
    static inline const iconv_t invalidHandle = reinterpret_cast<iconv_t>(-1);

    // Skips the offending UTF-8 sequence (its lead byte and continuation bytes).
    static void replaceUnconvertible(char*& in, size_t& inLeft, std::string& result)
    {
        // For a 3-byte sequence, this steps past the lead byte and then past the two continuation
        // bytes of the form 10xxxxxx.
        result += '?';
        do {
            ++in;
            --inLeft;
        } while (inLeft > 0 && (static_cast<unsigned char>(*in) & 0xC0) == 0x80);
    }

    iconv_t handle;
};

}

std::string toShiftJis(std::string_view utf8)
{
    // Opened once per process and kept until exit.
    static const Converter converter;
    return converter.convert(utf8);
}

}
