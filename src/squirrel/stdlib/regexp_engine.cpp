#include "regexp_engine.h"

#include "regexp_compiler.h"

#include <limits>

namespace sqstd {

namespace {

// Offsets are 32-bit; one past the text must still fit.
constexpr size_t kMaxTextLength = std::numeric_limits<int32_t>::max() - 2;

}  // namespace

Regexp::Regexp(std::string_view pattern)
    : matcher_(RegexpCompiler::compile(pattern)), captures_(matcher_.groupCount()) {}

std::string_view Regexp::checkedText(std::string_view text) const {
  if (text.size() > kMaxTextLength) throw RegexpError("text too long");
  return text;
}

bool Regexp::match(std::string_view text) {
  matcher_.begin(checkedText(text));
  return matcher_.attempt(0) == static_cast<int32_t>(text.size());
}

// The pattern sees the text from `start` on: ^ and \b treat `start` as the
// beginning. An empty remainder never matches.
std::optional<RegexpSpan> Regexp::search(std::string_view text, size_t start) {
  if (start > checkedText(text).size()) throw RegexpError("start position out of range");
  std::string_view rest = text.substr(start);
  matcher_.begin(rest);
  int32_t offset = static_cast<int32_t>(start);
  for (int32_t p = 0; p < static_cast<int32_t>(rest.size()); ++p) {
    int32_t end = matcher_.attempt(p);
    if (end != RegexpMatcher::kFail) return RegexpSpan{p + offset, end + offset};
  }
  return std::nullopt;
}

std::optional<std::span<const RegexpSpan>> Regexp::capture(std::string_view text, size_t start) {
  if (!search(text, start)) return std::nullopt;
  int32_t offset = static_cast<int32_t>(start);
  for (int32_t i = 0; i < subexpCount(); ++i) {
    RegexpSpan span = matcher_.group(i);
    captures_[i] = span.end > span.begin ? RegexpSpan{span.begin + offset, span.end + offset}
                                         : RegexpSpan{};
  }
  return std::span<const RegexpSpan>(captures_);
}

}  // namespace sqstd
