// Compiles arbitrary patterns and runs them over arbitrary texts. The first
// byte gives the pattern length; the rest after the pattern is the text.
// Errors are fine; crashes, hangs and spans outside the text are not.

#include "regexp_engine.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void checkSpan(const sqstd::RegexpSpan& span, size_t start, size_t length) {
  bool empty = span.begin == 0 && span.end == 0;
  bool inside = span.begin >= static_cast<int32_t>(start) && span.begin <= span.end &&
                static_cast<size_t>(span.end) <= length + 1;
  if (!empty && !inside) std::abort();
}

void run(sqstd::Regexp& re, std::string_view text, size_t start) {
  re.match(text);
  if (auto found = re.search(text, start)) checkSpan(*found, start, text.size());
  if (auto groups = re.capture(text, start)) {
    if (groups->size() != static_cast<size_t>(re.subexpCount())) std::abort();
    for (const sqstd::RegexpSpan& span : *groups) checkSpan(span, start, text.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  size_t patternLength = data[0] < input.size() ? data[0] : input.size();
  std::string_view pattern = input.substr(0, patternLength);
  std::string_view text = input.substr(patternLength);
  size_t start = text.empty() ? 0 : data[0] % (text.size() + 1);
  try {
    sqstd::Regexp re(pattern);
    run(re, text, start);
  } catch (const sqstd::RegexpError&) {
  }
  return 0;
}
