// FormatArguments over a list of plain values, for tests and the fuzzer.
// Numbers read the way the VM reads them: floats truncate toward zero for
// integer conversions, integers widen for float ones.
#pragma once

#include "string_format.h"

#include <cmath>
#include <limits>
#include <string>
#include <variant>
#include <vector>

namespace sqstd {

struct OtherValue {};
using FormatValue = std::variant<std::string, int32_t, float, OtherValue>;

class VariantArguments : public FormatArguments {
 public:
  explicit VariantArguments(std::vector<FormatValue> values) : values_(std::move(values)) {}

  int32_t count() const override { return static_cast<int32_t>(values_.size()); }

  bool getString(int32_t i, std::string_view& out) const override {
    const auto* s = std::get_if<std::string>(&values_[i]);
    if (s) out = *s;
    return s != nullptr;
  }

  bool getInteger(int32_t i, int32_t& out) const override {
    if (const auto* n = std::get_if<int32_t>(&values_[i])) {
      out = *n;
      return true;
    }
    const auto* f = std::get_if<float>(&values_[i]);
    if (f) out = truncated(*f);
    return f != nullptr;
  }

  bool getFloat(int32_t i, float& out) const override {
    if (const auto* f = std::get_if<float>(&values_[i])) {
      out = *f;
      return true;
    }
    const auto* n = std::get_if<int32_t>(&values_[i]);
    if (n) out = static_cast<float>(*n);
    return n != nullptr;
  }

 private:
  static int32_t truncated(float f) {
    constexpr float kLimit = 2147483648.0f;
    if (std::isnan(f)) return 0;
    if (f >= kLimit) return std::numeric_limits<int32_t>::max();
    if (f < -kLimit) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(f);
  }

  std::vector<FormatValue> values_;
};

}  // namespace sqstd
