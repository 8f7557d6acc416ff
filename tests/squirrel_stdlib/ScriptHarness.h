// A VM with the io, blob, math and string libraries in its root table, running
// script snippets and collecting what they print.
#pragma once

#include "PrintCapture.h"
#include "sqstd_libraries.h"
#include "squirrel.h"

#include <string>

namespace sqstd {

class ScriptHarness {
 public:
  ScriptHarness() : v_(sq_open(1024)) {
    sqtest::capturePrints(v_, &output_);
    sq_pushroottable(v_);
    sqstd_register_iolib(v_);
    sqstd_register_bloblib(v_);
    sqstd_register_mathlib(v_);
    sqstd_register_stringlib(v_);
    sq_poptop(v_);
  }
  ~ScriptHarness() { sq_close(v_); }
  ScriptHarness(const ScriptHarness&) = delete;
  ScriptHarness& operator=(const ScriptHarness&) = delete;

  HSQUIRRELVM vm() const { return v_; }

  // What the script printed, then "Error [message]" if it failed.
  std::string run(const std::string& source) {
    output_.clear();
    if (SQ_FAILED(sq_compilebuffer(v_, source.data(), static_cast<SQInteger>(source.size()), "test", SQFalse))) {
      return output_ + lastError();
    }
    sq_pushroottable(v_);
    SQRESULT r = sq_call(v_, 1, SQFalse, SQFalse);
    sq_poptop(v_);
    return SQ_FAILED(r) ? output_ + lastError() : output_;
  }

 private:
  std::string lastError() {
    sq_getlasterror(v_);
    const SQChar* message = "unknown";
    sq_getstring(v_, -1, &message);
    std::string text = std::string("Error [") + message + "]";
    sq_poptop(v_);
    return text;
  }

  HSQUIRRELVM v_;
  std::string output_;
};

}  // namespace sqstd
