// The type codes of a stream's readn/writen ('l' 'i' 's' 'w' 'c' 'b' 'f' 'd')
// and their encoding in host byte order.
#pragma once

#include <cstdint>
#include <optional>

namespace sqstd {

class StreamNumber {
 public:
  static constexpr int32_t kMaxSize = 8;

  static std::optional<StreamNumber> forCode(int32_t code);

  int32_t size() const { return size_; }
  // 'f' and 'd' carry floats; the others integers.
  bool isFloat() const { return code_ == 'f' || code_ == 'd'; }
  // Integers are truncated to the code's size.
  void encodeInteger(int32_t value, uint8_t* out) const;
  void encodeFloat(float value, uint8_t* out) const;
  int32_t decodeInteger(const uint8_t* in) const;
  // 'd' is narrowed to float.
  float decodeFloat(const uint8_t* in) const;

 private:
  StreamNumber(char code, int32_t size) : code_(code), size_(size) {}

  char code_;
  int32_t size_;
};

}  // namespace sqstd
