// Compiled-closure streams through the public API: what survives a round
// trip, and how truncated or damaged streams are refused.
#include "ClosureStreamHarness.h"

namespace closure_test {
namespace {

// Compared as exact strings, so they must match the VM's messages character for character.
constexpr const char* kTruncated = "io error, read function failure, the origin stream could be corrupted/trucated";
constexpr const char* kCorrupted = "invalid or corrupted closure stream";

struct RoundTripCase {
  const char* name;
  const char* source;
};

// Each script returns a text that depends on the features named.
const RoundTripCase kRoundTripCases[] = {
    {"literals", "local s = \"\"; foreach (x in [1.5, \"str\", 0x7fffffff, -1, null, true]) s += x + \",\"; return s;"},
    {"nested_functions", "function outer(n) { local f = function(x) : (n) { return x * n; }; return f(3); } return outer(7);"},
    {"classes", "class A { x = 1; constructor(v) { x = v; } function get() { return x; } }"
                " class B extends A { function get() { return A.get() * 2; } } return B(21).get();"},
    {"generators", "function g() { for (local i = 0; i < 3; i++) yield i; } local s = 0;"
                   " foreach (v in g()) s += v; return s;"},
    {"exceptions", "local r = \"\"; try { throw \"boom\"; } catch (e) { r = e; }"
                   " foreach (k in [1]) { try { r += k; continue; } catch (e) {} } return r;"},
    {"switch_in_loop", "local log = \"\"; for (local i = 0; i < 4; i++) { switch (i) { case 1: continue;"
                       " case 2: log += \"two\"; break; default: log += i; } log += \",\"; } return log;"},
    {"tables_and_delegates", "local t = {a = 1, b = {c = 2}}\nlocal d = delegate t : {x = 5}\nreturn t.b.c + d.x + d.a;"},
    {"varargs", "function f(...) { local s = 0; for (local i = 0; i < vargc; i++) s += vargv[i]; return s; }"
                " return f(1, 2, 3);"},
    {"string_characters", "local s = \"\"; foreach (c in \"abc\") s += c; return s;"},
    {"empty_function", ""},
};

class RoundTripTest : public ClosureStreamTest, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(RoundTripTest, LoadedClosureGivesTheSameResult) {
  compile(GetParam().source);
  // Duplicated because callTop consumes the copy it calls; the copy left below is the one writeTop
  // serializes.
  sq_push(v, -1);
  std::string expected = callTop();
  MemoryStream s = writeTop();
  // Every stream starts with this two-byte tag; the wrong_tag damage case below overwrites the
  // second of these bytes.
  ASSERT_GE(s.bytes.size(), 2u);
  EXPECT_EQ(s.bytes[0], 0xFA);
  EXPECT_EQ(s.bytes[1], 0xFA);
  ASSERT_EQ(readFrom(s.bytes), SQ_OK) << lastError();
  EXPECT_EQ(callTop(), expected);
}

INSTANTIATE_TEST_SUITE_P(Scripts, RoundTripTest, ::testing::ValuesIn(kRoundTripCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClosureStreamTest, ReadsFromADeviceThatDeliversOneByteAtATime) {
  compile("return 6 * 7;");
  MemoryStream s = writeTop();
  // A chunk of 1 makes each read callback return a single byte, so loading succeeds only if the
  // reader keeps asking after short reads.
  ASSERT_EQ(readFrom(s.bytes, 1), SQ_OK) << lastError();
  EXPECT_EQ(callTop(), "42");
}

// Calls the closure on top of the stack with the error handler on.
void callRaisingErrors(HSQUIRRELVM v) {
  sq_pushroottable(v);
  // Raising errors lets the handler installed in SetUp print the call stack into output; the
  // result is ignored because the script throws.
  sq_call(v, 1, SQFalse, SQTrue);
  sq_poptop(v);
}

TEST_F(ClosureStreamTest, CallStackOfLoadedCodeNamesTheSameSourceFunctionsAndLines) {
  const char* source = "function inner(a) {\n  local b = a + 1;\n  throw \"fail\";\n}\ninner(1);\n";
  compile(source);
  sq_push(v, -1);
  callRaisingErrors(v);
  // Saved before writing so the loaded copy's output can be compared to the first run's output in
  // full.
  std::string original = output;
  MemoryStream s = writeTop();
  output.clear();
  ASSERT_EQ(readFrom(s.bytes), SQ_OK);
  callRaisingErrors(v);
  EXPECT_NE(original.find("*FUNCTION [inner()] test.nut line [3]"), std::string::npos) << original;
  EXPECT_EQ(output, original);
}

TEST_F(ClosureStreamTest, FreeVariablesOfTheWrittenClosureLoadAsNull) {
  // The script returns the inner function, whose captured x is written without its value, so the
  // loaded copy sees null.
  ASSERT_NO_FATAL_FAILURE(compileAndRun("local x = 5; return function() : (x) { return x == null; };"));
  MemoryStream s = writeTop();
  ASSERT_EQ(readFrom(s.bytes), SQ_OK);
  EXPECT_EQ(callTop(), "true");
}

// The default values are not in the stream; a call that needs them fails
// cleanly while a call passing every argument still works.
TEST_F(ClosureStreamTest, DefaultParameterValuesDoNotSurvive) {
  ASSERT_NO_FATAL_FAILURE(compileAndRun("function f(a, b = 5) { return a * b; } return f;"));
  MemoryStream s = writeTop();
  ASSERT_EQ(readFrom(s.bytes), SQ_OK);
  // Duplicated so the loaded function can be called twice; each callTop pops one copy.
  sq_push(v, -1);
  EXPECT_EQ(callTop({3, 2}), "6");
  EXPECT_EQ(callTop({3}), "error: wrong number of parameters");
}

TEST_F(ClosureStreamTest, WritingANonClosureIsAnArgumentTypeError) {
  sq_pushinteger(v, 5);
  MemoryStream s;
  EXPECT_EQ(sq_writeclosure(v, MemoryStream::write, &s), SQ_ERROR);
  EXPECT_EQ(lastError(), "wrong argument type, expected 'function' got '5'");
  EXPECT_TRUE(s.bytes.empty());
  // The failed write leaves the integer in place, so it is still the only value on the stack.
  EXPECT_EQ(sq_gettop(v), 1);
}

// Reports zero bytes written for any request; the next test expects that to surface as a write
// error.
SQInteger refuseWrite(SQUserPointer, SQUserPointer, SQInteger) { return 0; }

TEST_F(ClosureStreamTest, FailingWriteFunctionIsReported) {
  compile("return 1;");
  EXPECT_EQ(sq_writeclosure(v, refuseWrite, nullptr), SQ_ERROR);
  EXPECT_EQ(lastError(), "io error (write function failure)");
}

TEST_F(ClosureStreamTest, EveryTruncationIsRefusedWithoutTouchingTheStack) {
  compile("class C { function m(x) { return [x, \"s\", 1.5]; } } return C().m(function() { return 1; });");
  std::vector<uint8_t> full = writeTop().bytes;
  // Tries every proper prefix, from empty up to one byte short. Lengths 0 and 1 end inside the tag
  // and give the shorter message, while from length 2 onward the truncation message is expected.
  for (size_t len = 0; len < full.size(); len++) {
    std::vector<uint8_t> prefix(full.begin(), full.begin() + std::ptrdiff_t(len));
    ASSERT_EQ(readFrom(prefix), SQ_ERROR) << "prefix of " << len << " bytes";
    EXPECT_EQ(lastError(), len < 2 ? "io error" : kTruncated) << "prefix of " << len << " bytes";
    // writeTop popped the closure, so a refused read must leave the stack empty each time round.
    ASSERT_EQ(sq_gettop(v), 0);
  }
}

// Describes one overwrite: bytes copied over a valid stream at offset, and the exact error the
// reader must then report.
struct DamageCase {
  const char* name;
  size_t offset;  // from the start of the stream
  std::vector<uint8_t> bytes;
  const char* error;
};

// Offsets into the stream of `return 1;` compiled as "test.nut": tag (2),
// format mark (4), source (1 + 4 + 8), name "main" (1 + 4 + 4), then the
// parameter, default and stack counts and the flags.
constexpr size_t kMarkOffset = 2;
// Follows the layout above: 2 + 4 + 1 = 7 skips the tag, mark and one byte to reach the source
// length; 7 + 4 + 8 = 19 reaches the name kind; 19 + 1 + 4 + 4 = 28 reaches the parameter count;
// 28 plus three 4-byte counts gives 40 for the flags.
constexpr size_t kSourceLengthOffset = 7;
constexpr size_t kNameKindOffset = 19;
constexpr size_t kParamCountOffset = 28;
constexpr size_t kFlagsOffset = 40;

// The two source-length cases tell apart a length over the reader's limit, which is reported as
// corruption, from one within the limit but longer than the remaining data, which is reported as
// truncation.
const DamageCase kDamageCases[] = {
    {"wrong_tag", 1, {0xFB}, "invalid stream"},
    {"wrong_format_mark", kMarkOffset, {0, 0, 0, 0}, "invalid stream"},
    {"source_length_beyond_limit", kSourceLengthOffset, {0xFF, 0xFF, 0xFF, 0xFF}, kCorrupted},
    {"source_length_beyond_data", kSourceLengthOffset, {0x00, 0x00, 0x00, 0x02}, kTruncated},
    {"unknown_name_kind", kNameKindOffset, {7}, kCorrupted},
    {"parameter_count_beyond_limit", kParamCountOffset, {0xFF, 0xFF, 0xFF, 0x7F}, kCorrupted},
    {"no_parameters", kParamCountOffset, {0, 0, 0, 0}, kCorrupted},
    {"unknown_flags", kFlagsOffset, {0x80}, kCorrupted},
};

class DamagedStreamTest : public ClosureStreamTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedStreamTest, IsRefused) {
  compile("return 1;");
  std::vector<uint8_t> bytes = writeTop().bytes;
  // Loading the untouched stream first shows that any later failure comes from the overwrite; the
  // loaded closure is then popped so the stack starts empty.
  ASSERT_EQ(readFrom(bytes), SQ_OK) << "the undamaged stream must load";
  sq_poptop(v);
  const DamageCase& c = GetParam();
  // Keeps the copy below within the stream's bytes.
  ASSERT_LE(c.offset + c.bytes.size(), bytes.size());
  std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + std::ptrdiff_t(c.offset));
  EXPECT_EQ(readFrom(bytes), SQ_ERROR);
  EXPECT_EQ(lastError(), c.error);
  // A refused stream must not leave a partial closure on the stack.
  EXPECT_EQ(sq_gettop(v), 0);
}

INSTANTIATE_TEST_SUITE_P(Fields, DamagedStreamTest, ::testing::ValuesIn(kDamageCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace closure_test
