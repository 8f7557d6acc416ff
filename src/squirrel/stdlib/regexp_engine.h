// A compiled pattern and the three ways scripts run it. Texts are byte ranges
// (embedded NULs are ordinary characters); offsets are absolute byte offsets.
#pragma once

#include "regexp_error.h"
#include "regexp_matcher.h"

#include <optional>
#include <span>
#include <string_view>

namespace sqstd {

class Regexp {
 public:
  // Throws RegexpError with the compile error text.
  explicit Regexp(std::string_view pattern);

  // The methods below throw RegexpError when a match exceeds the matcher's
  // limits, or for a start offset past the text.

  // True if the pattern matches the whole text.
  bool match(std::string_view text);
  // First match starting at or after `start`.
  std::optional<RegexpSpan> search(std::string_view text, size_t start);
  // Like search, one span per group (group 0 is the whole match); a group
  // that took no part or matched nothing is {0, 0}. Valid until the next call.
  std::optional<std::span<const RegexpSpan>> capture(std::string_view text, size_t start);
  int32_t subexpCount() const { return matcher_.groupCount(); }

 private:
  std::string_view checkedText(std::string_view text) const;

  RegexpMatcher matcher_;
  std::vector<RegexpSpan> captures_;
};

}  // namespace sqstd
