// What test scripts print, captured whole into a std::string named by the
// VM's foreign pointer.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "squirrel.h"

namespace sqtest {

inline void printToForeignString(HSQUIRRELVM v, const SQChar* format, ...) {
  auto* out = static_cast<std::string*>(sq_getforeignptr(v));
  if (!out) {
    ADD_FAILURE() << "a script printed from a VM whose output is not captured";
    return;
  }
  va_list ap;
  va_start(ap, format);
  va_list measure;
  va_copy(measure, ap);
  int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length > 0) {
    size_t at = out->size();
    out->resize(at + size_t(length) + 1);
    std::vsnprintf(out->data() + at, size_t(length) + 1, format, ap);
    out->resize(at + size_t(length));
  }
  va_end(ap);
}

// From now on, what scripts of `v` print is appended to `sink`.
inline void capturePrints(HSQUIRRELVM v, std::string* sink) {
  sq_setforeignptr(v, sink);
  sq_setprintfunc(v, printToForeignString);
}

}  // namespace sqtest
