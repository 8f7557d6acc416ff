// Runs format() with an arbitrary format string and arguments. The input
// starts with the argument count and the arguments (a type byte, then a
// length-prefixed string or four bytes of an integer or a float's bits);
// what remains is the format string.

#include "../squirrel_stdlib/VariantArguments.h"
#include "string_format.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

constexpr size_t kMaxArguments = 8;

class InputReader {
 public:
  InputReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool has(size_t n) const { return size_ - pos_ >= n; }
  uint8_t byte() { return has(1) ? data_[pos_++] : 0; }
  uint32_t word() {
    uint32_t w = 0;
    if (has(4)) {
      std::memcpy(&w, data_ + pos_, 4);
      pos_ += 4;
    }
    return w;
  }
  std::string_view bytes(size_t n) {
    n = has(n) ? n : size_ - pos_;
    std::string_view s(reinterpret_cast<const char*>(data_) + pos_, n);
    pos_ += n;
    return s;
  }
  std::string_view rest() { return bytes(size_ - pos_); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

sqstd::FormatValue readValue(InputReader& in) {
  switch (in.byte() % 4) {
    case 0: return std::string(in.bytes(in.byte()));
    case 1: return static_cast<int32_t>(in.word());
    case 2: return std::bit_cast<float>(in.word());
    default: return sqstd::OtherValue{};
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InputReader in(data, size);
  std::vector<sqstd::FormatValue> values;
  size_t count = in.byte() % (kMaxArguments + 1);
  for (size_t i = 0; i < count; ++i) values.push_back(readValue(in));
  sqstd::VariantArguments args(std::move(values));
  sqstd::StringFormatter formatter;
  std::string out;
  formatter.format(in.rest(), args, out);
  return 0;
}
