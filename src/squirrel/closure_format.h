// Layout of compiled-closure streams, shared by the writer and the reader.
// After the two tag bytes every number is little-endian, so a file does not
// depend on the host that wrote it. Limits bound what a hostile file can make
// the reader allocate or the verifier examine.
#pragma once

#include <cstdint>

namespace sq::closure_format {

inline constexpr uint8_t kTagByte = 0xFA;  // the stream tag 0xFAFA, byte by byte
inline constexpr uint32_t kFormatMark = 0x31425153;  // "SQB1": this engine's layout, version 1

enum class LiteralKind : uint8_t { Null, Integer, Float, Bool, String };
enum class NameKind : uint8_t { Absent, Present };

inline constexpr uint8_t kVarargsFlag = 1;
inline constexpr uint8_t kGeneratorFlag = 2;
inline constexpr uint8_t kKnownFlags = kVarargsFlag | kGeneratorFlag;

inline constexpr uint32_t kMaxStringLength = 1u << 26;
inline constexpr uint32_t kMaxListLength = 1u << 22;
inline constexpr uint32_t kMaxFrameSlots = 1u << 16;
inline constexpr int kMaxFunctionNesting = 300;

}  // namespace sq::closure_format
