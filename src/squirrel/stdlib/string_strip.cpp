#include "string_strip.h"

namespace sqstd {

namespace {

constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

}  // namespace

std::string_view lstrip(std::string_view s) {
  size_t first = s.find_first_not_of(kWhiteSpace);
  return s.substr(first == std::string_view::npos ? s.size() : first);
}

// An all-white-space string strips to "" (the reference kept one character).
std::string_view rstrip(std::string_view s) {
  size_t last = s.find_last_not_of(kWhiteSpace);
  return s.substr(0, last == std::string_view::npos ? 0 : last + 1);
}

std::string_view strip(std::string_view s) { return rstrip(lstrip(s)); }

}  // namespace sqstd
