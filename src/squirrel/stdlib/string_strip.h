// strip, lstrip, rstrip and split of the string library, on byte strings.
// White space is C's: space, \t, \n, \v, \f, \r.
#pragma once

#include <string_view>

namespace sqstd {

std::string_view lstrip(std::string_view s);
std::string_view rstrip(std::string_view s);
std::string_view strip(std::string_view s);

// Calls piece(std::string_view) for each non-empty run of s between bytes of
// seps, in order, as C strtok would cut it. seps must not be empty.
template <typename PieceFn>
void forEachPiece(std::string_view s, std::string_view seps, PieceFn&& piece) {
  size_t pos = s.find_first_not_of(seps);
  while (pos != std::string_view::npos) {
    size_t end = s.find_first_of(seps, pos);
    piece(s.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
    if (end == std::string_view::npos) return;
    pos = s.find_first_not_of(seps, end);
  }
}

}  // namespace sqstd
