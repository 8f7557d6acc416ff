/*
 * Maps readn/writen codes to sizes and moves values through byte buffers. Copying with memcpy
 * means the bytes need no alignment. Encoding keeps the low bytes of an integer; decoding
 * sign-extends 'c' and 's' and zero-extends 'b' and 'w'.
 */
#include "stream_number.h"

#include "float_narrow.h"

#include <cstring>

namespace sqstd {

namespace {

template <typename T>
void store(T value, uint8_t* out) {
  std::memcpy(out, &value, sizeof value);
}

template <typename T>
T load(const uint8_t* in) {
  T value;
  std::memcpy(&value, in, sizeof value);
  return value;
}

}  // namespace

std::optional<StreamNumber> StreamNumber::forCode(int32_t code) {
  switch (code) {
    case 'l':
    case 'i':
    case 'f':
      return StreamNumber(static_cast<char>(code), 4);
    case 's':
    case 'w':
      return StreamNumber(static_cast<char>(code), 2);
    case 'c':
    case 'b':
      return StreamNumber(static_cast<char>(code), 1);
    case 'd':
      return StreamNumber('d', 8);
    default:
      return std::nullopt;
  }
}

void StreamNumber::encodeInteger(int32_t value, uint8_t* out) const {
  switch (size_) {
    // For example, 300 written with 'b' stores 44, and 200 written with 'c' reads back as -56.
    case 1: store(static_cast<uint8_t>(value), out); break;
    case 2: store(static_cast<uint16_t>(value), out); break;
    default: store(value, out); break;
  }
}

void StreamNumber::encodeFloat(float value, uint8_t* out) const {
  if (code_ == 'd') {
    // 'd' widens the float to an 8-byte double, while 'f' stores its 4 bytes directly.
    store(static_cast<double>(value), out);
  } else {
    store(value, out);
  }
}

int32_t StreamNumber::decodeInteger(const uint8_t* in) const {
  switch (code_) {
    case 'c': return load<int8_t>(in);
    case 'b': return load<uint8_t>(in);
    case 's': return load<int16_t>(in);
    case 'w': return load<uint16_t>(in);
    default: return load<int32_t>(in);
  }
}

float StreamNumber::decodeFloat(const uint8_t* in) const {
  return code_ == 'd' ? narrowToFloat(load<double>(in)) : load<float>(in);
}

}  // namespace sqstd
