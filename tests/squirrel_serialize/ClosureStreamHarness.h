// A VM with captured output and in-memory compiled-closure streams for the
// serialization tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "squirrel.h"

namespace closure_test {

// Bytes written by sq_writeclosure, read back by sq_readclosure. Reads give
// at most `chunk` bytes per call, as a slow device might.
struct MemoryStream {
  std::vector<uint8_t> bytes;
  size_t pos = 0;
  size_t chunk = SIZE_MAX;

  static SQInteger write(SQUserPointer up, SQUserPointer data, SQInteger size);
  static SQInteger read(SQUserPointer up, SQUserPointer data, SQInteger size);
};

class ClosureStreamTest : public ::testing::Test {
 public:
  static std::string output;  // what the VM printed

 protected:
  void SetUp() override;
  void TearDown() override;

  // Compiles `source` and leaves the closure on the stack.
  void compile(const std::string& source);
  // Compiles and runs `source`, leaving the value it returns on the stack.
  void compileAndRun(const std::string& source);
  // Writes the closure on top of the stack (popping it) into a stream.
  MemoryStream writeTop();
  // Reads a closure from `bytes`; on success it is left on the stack.
  SQRESULT readFrom(const std::vector<uint8_t>& bytes, size_t chunk = SIZE_MAX);
  // Calls the closure on top of the stack (popping it) with the root table
  // and the given integer arguments; returns the result as text.
  std::string callTop(const std::vector<SQInteger>& args = {});
  std::string lastError();

  HSQUIRRELVM v = nullptr;
};

}  // namespace closure_test
