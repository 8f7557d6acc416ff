#pragma once
// Reader of Windows private-profile files (.ini) and of the structure
// encoding that GetPrivateProfileStruct uses: two hexadecimal digits per byte
// in memory order, then two digits of a checksum byte (the byte sum mod 256).
// The 4-byte little-endian integer 100 is stored as "6400000064".

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

enum class ProfileReadStatus { ok, fileMissing, keyMissing, wrongLength, badDigit, badChecksum };

// Why a read failed, as a short phrase for a log line.
const char* describeProfileStatus(ProfileReadStatus status);

// The value of key in section; names compare case-insensitively and the
// value is trimmed of surrounding blanks, as Windows does.
std::optional<std::string> findProfileValue(std::string_view fileText, std::string_view section,
                                            std::string_view key);

// Decodes text into destination; on failure destination is left unchanged.
ProfileReadStatus decodeProfileStruct(std::string_view text, std::span<uint8_t> destination);

ProfileReadStatus readProfileStruct(const std::string& path, std::string_view section, std::string_view key,
                                    std::span<uint8_t> destination);

}
