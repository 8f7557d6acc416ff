// Raised for a pattern that does not compile (with the language's message) and
// for a match that exceeds the matcher's depth or work limits.
#pragma once

#include <stdexcept>

namespace sqstd {

class RegexpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace sqstd
