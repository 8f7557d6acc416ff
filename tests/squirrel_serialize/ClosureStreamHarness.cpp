/*
 * Implements the fixture behind the closure-stream tests. Each test gets a fresh VM whose printed
 * output goes into the shared static string. MemoryStream's two static callbacks let
 * sq_writeclosure append compiled bytes to a vector and let sq_readclosure consume them from a
 * cursor. The helpers compile, write, read and call closures while keeping the stack balanced, and
 * lastError turns the VM's last error into text for assertion messages.
 */
#include "ClosureStreamHarness.h"

#include <algorithm>
#include <cstring>

#include "PrintCapture.h"
#include "sqstdlib.h"

namespace closure_test {

// Static so that SetUp can hand its address to the print capture; SetUp clears it before each
// test.
std::string ClosureStreamTest::output;

SQInteger MemoryStream::write(SQUserPointer up, SQUserPointer data, SQInteger size) {
  auto* s = static_cast<MemoryStream*>(up);
  const auto* bytes = static_cast<const uint8_t*>(data);
  s->bytes.insert(s->bytes.end(), bytes, bytes + size);
  return size;
}

SQInteger MemoryStream::read(SQUserPointer up, SQUserPointer data, SQInteger size) {
  auto* s = static_cast<MemoryStream*>(up);
  // Copies the smallest of three sizes: the request, the bytes left after pos, and chunk. For
  // example, chunk 1 with 10 bytes left gives 1 byte per call, and once the data is used up the
  // call returns 0.
  size_t n = std::min({size_t(size), s->bytes.size() - s->pos, s->chunk});
  if (n > 0) std::memcpy(data, s->bytes.data() + s->pos, n);
  s->pos += n;
  return SQInteger(n);
}

void ClosureStreamTest::SetUp() {
  output.clear();
  v = sq_open(1024);
  sqtest::capturePrints(v, &output);
  sqstd_seterrorhandlers(v);
}

void ClosureStreamTest::TearDown() { sq_close(v); }

void ClosureStreamTest::compile(const std::string& source) {
  ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(v, source.data(), SQInteger(source.size()), "test.nut", SQTrue)))
      << lastError();
}

void ClosureStreamTest::compileAndRun(const std::string& source) {
  compile(source);
  sq_pushroottable(v);
  ASSERT_EQ(sq_call(v, 1, SQTrue, SQFalse), SQ_OK) << lastError();
  // After sq_call with a return value the result sits above the closure; removing index -2 drops
  // the closure so only the returned value remains.
  sq_remove(v, -2);
}

MemoryStream ClosureStreamTest::writeTop() {
  MemoryStream s;
  EXPECT_TRUE(SQ_SUCCEEDED(sq_writeclosure(v, MemoryStream::write, &s))) << lastError();
  sq_poptop(v);
  return s;
}

SQRESULT ClosureStreamTest::readFrom(const std::vector<uint8_t>& bytes, size_t chunk) {
  MemoryStream s{bytes, 0, chunk};
  return sq_readclosure(v, MemoryStream::read, &s);
}

std::string ClosureStreamTest::callTop(const std::vector<SQInteger>& args) {
  sq_pushroottable(v);
  for (SQInteger a : args) sq_pushinteger(v, a);
  if (SQ_FAILED(sq_call(v, SQInteger(args.size()) + 1, SQTrue, SQFalse))) {
    sq_poptop(v);
    return "error: " + lastError();
  }
  sq_tostring(v, -1);
  const SQChar* text = "";
  sq_getstring(v, -1, &text);
  std::string result = text;
  // Pops the string made by sq_tostring, the call's result and the closure itself; on failure only
  // the closure is left, which the branch above pops.
  sq_pop(v, 3);
  return result;
}

std::string ClosureStreamTest::lastError() {
  sq_getlasterror(v);
  const SQChar* msg = "";
  // A non-string error value gets placeholder text, so the caller always receives something
  // printable.
  if (SQ_FAILED(sq_getstring(v, -1, &msg))) msg = "(not a string)";
  std::string text = msg;
  sq_poptop(v);
  return text;
}

}  // namespace closure_test
