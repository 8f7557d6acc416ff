// Double to single precision where the double may exceed float's range: the
// result saturates to an infinity instead of an undefined conversion.
#pragma once

#include <limits>

namespace sqstd {

inline float narrowToFloat(double d) {
  constexpr double kMax = std::numeric_limits<float>::max();
  if (d > kMax) return std::numeric_limits<float>::infinity();
  if (d < -kMax) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(d);
}

}  // namespace sqstd
