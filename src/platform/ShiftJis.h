#pragma once
// Conversion of UTF-8 text to the Japanese code page (CP932, Shift-JIS),
// the encoding of every text the game hands to files and the platform.

#include <string>
#include <string_view>

namespace platform {

// Characters that CP932 cannot represent become '?'.
std::string toShiftJis(std::string_view utf8);

}
