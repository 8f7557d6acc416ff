// The string library's format(): a printf-like format applied to script
// values, each conversion printed by C snprintf from its reconstructed
// specification. Arguments come through FormatArguments, so the algorithm
// does not depend on the VM.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sqstd {

class FormatArguments {
 public:
  virtual ~FormatArguments() = default;
  virtual int32_t count() const = 0;
  // Each getter fails (returns false) when argument i has no such reading:
  // strings only for getString, numbers for getInteger and getFloat.
  virtual bool getString(int32_t i, std::string_view& out) const = 0;
  virtual bool getInteger(int32_t i, int32_t& out) const = 0;
  virtual bool getFloat(int32_t i, float& out) const = 0;
};

class StringFormatter {
 public:
  static constexpr size_t kMaxDigits = 2;
  static constexpr size_t kMaxSpecLength = 20;

  // Appends the formatted text to out (cleared first). Returns nullptr, or
  // the error text on failure.
  const char* format(std::string_view fmt, const FormatArguments& args, std::string& out);

 private:
  const char* parseSpec(std::string_view fmt, size_t& pos);
  const char* appendConversion(char conversion, const FormatArguments& args, int32_t arg,
                               std::string& out);
  template <typename T>
  void appendPrinted(T value, std::string& out);

  std::string spec_;
  std::string stringArg_;
};

}  // namespace sqstd
