/*
 * Builds printf-style output from a format string and its arguments, one conversion at a time.
 * format copies literal text and turns %% into %. For every other %, it checks that an argument is
 * left and parses flags, width and precision into spec_. appendConversion then adds the conversion
 * letter and prints the matching argument with snprintf. The first error stops formatting and is
 * returned as a message, and out keeps only the text produced so far.
 */
#include "string_format.h"

#include <cctype>
#include <cstdio>

namespace sqstd {

namespace {

constexpr std::string_view kFlags = "-+ #0";
constexpr std::string_view kIntegerConversions = "diouxXc";
constexpr std::string_view kFloatConversions = "fgGeE";

bool contains(std::string_view set, char c) { return set.find(c) != std::string_view::npos; }

size_t countDigits(std::string_view fmt, size_t pos) {
  size_t n = 0;
  while (pos + n < fmt.size() && std::isdigit(static_cast<unsigned char>(fmt[pos + n]))) ++n;
  return n;
}

}  // namespace

const char* StringFormatter::format(std::string_view fmt, const FormatArguments& args, std::string& out) {
  out.clear();
  int32_t nextArg = 0;
  size_t pos = 0;
  while (pos < fmt.size()) {
    char c = fmt[pos++];
    if (c != '%') {
      out.push_back(c);
      continue;
    }
    if (pos < fmt.size() && fmt[pos] == '%') {
      out.push_back('%');
      ++pos;
      continue;
    }
    // The count is checked before the spec is parsed, so "%d" with no arguments fails here rather
    // than at the conversion.
    if (nextArg >= args.count()) return "not enough paramters for the given format string";
    if (const char* error = parseSpec(fmt, pos)) return error;
    // If the format ends right after the spec, as in "50%" with an argument left, the conversion
    // becomes '\0', which appendConversion rejects as an invalid format.
    char conversion = pos < fmt.size() ? fmt[pos++] : '\0';
    if (const char* error = appendConversion(conversion, args, nextArg++, out)) return error;
  }
  return nullptr;
}

// Flags, at most two width digits, then '.' and at most two precision digits.
// Leaves spec_ as "%" plus what was read, and pos on the conversion letter.
const char* StringFormatter::parseSpec(std::string_view fmt, size_t& pos) {
  size_t start = pos;
  while (pos < fmt.size() && contains(kFlags, fmt[pos])) ++pos;
  size_t width = countDigits(fmt, pos);
  if (width > kMaxDigits) return "width format too long";
  pos += width;
  if (pos < fmt.size() && fmt[pos] == '.') {
    ++pos;
    size_t precision = countDigits(fmt, pos);
    if (precision > kMaxDigits) return "precision format too long";
    pos += precision;
  }
  if (pos - start > kMaxSpecLength) return "format too long";
  // For "%-5.2f" this leaves spec_ as "%-5.2" and pos on 'f'.
  spec_.assign("%").append(fmt.substr(start, pos - start));
  return nullptr;
}

const char* StringFormatter::appendConversion(char conversion, const FormatArguments& args,
                                              int32_t arg, std::string& out) {
  spec_.push_back(conversion);
  if (conversion == 's') {
    std::string_view s;
    if (!args.getString(arg, s)) return "string expected for the specified format";
    // snprintf needs a terminated string; like C it stops at an embedded NUL.
    stringArg_.assign(s);
    appendPrinted(stringArg_.c_str(), out);
  } else if (contains(kIntegerConversions, conversion)) {
    int32_t i = 0;
    if (!args.getInteger(arg, i)) return "integer expected for the specified format";
    appendPrinted(static_cast<int>(i), out);
  } else if (contains(kFloatConversions, conversion)) {
    float f = 0;
    if (!args.getFloat(arg, f)) return "float expected for the specified format";
    // The float is passed as a double because variadic arguments promote it anyway.
    appendPrinted(static_cast<double>(f), out);
  } else {
    return "invalid format";
  }
  return nullptr;
}

template <typename T>
void StringFormatter::appendPrinted(T value, std::string& out) {
  // A first call with no buffer measures the output. The second call writes into room for one
  // extra byte, needed for the terminator, which the final resize drops.
  int length = std::snprintf(nullptr, 0, spec_.c_str(), value);
  // An empty result or an encoding error adds nothing.
  if (length <= 0) return;
  size_t old = out.size();
  out.resize(old + static_cast<size_t>(length) + 1);
  std::snprintf(out.data() + old, static_cast<size_t>(length) + 1, spec_.c_str(), value);
  out.resize(old + static_cast<size_t>(length));
}

}  // namespace sqstd
