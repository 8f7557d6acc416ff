/*
 * Checks how the blob, math and string libraries bind into a VM. Each parameterized case runs a
 * short script through ScriptHarness and compares the printed text, grouped into registration,
 * blob, math and string suites. The remaining tests call the C registration and blob helpers
 * directly and check the stack depth after each call. A last test confirms that script srand and
 * rand share MsvcRand's process-wide generator.
 */
#include "ScriptHarness.h"
#include "msvc_rand.h"

#include <gtest/gtest.h>

#include <cstring>

using sqstd::ScriptHarness;

namespace {

struct ScriptCase {
  const char* name;
  const char* script;
  const char* output;
};

class LibraryScript : public testing::TestWithParam<ScriptCase> {};

TEST_P(LibraryScript, Prints) {
  ScriptHarness harness;
  EXPECT_EQ(harness.run(GetParam().script), GetParam().output);
}

// Names each instance after its case so a failure shows which script broke.
std::string caseName(const testing::TestParamInfo<ScriptCase>& info) { return info.param.name; }

// A constructor or method called on an instance of another class is refused by type tag and leaves
// that instance untouched: the blob keeps length 1 and the regexp still matches. A stream with
// nothing behind it, from stream() or blob.instance(), reports an invalid stream. Calling
// constructor again on a regexp replaces its pattern.
INSTANTIATE_TEST_SUITE_P(
    Registration, LibraryScript,
    testing::Values(
        ScriptCase{"TypeNames", "print(typeof regexp(\"a\") + typeof blob() + typeof ::stream + typeof PI)",
                   "regexpblobclassfloat"},
        ScriptCase{"BlobIsAStream", "print(blob() instanceof stream)", "true"},
        ScriptCase{"Constants", "print(RAND_MAX + \" \" + PI)", "32767 3.14159"},
        ScriptCase{"BareStreamIsInvalid", "stream().tell()", "Error [the stream is invalid]"},
        ScriptCase{"CreatedInstanceWithoutConstructor", "blob.instance().len()", "Error [the stream is invalid]"},
        ScriptCase{"RegexpConstructorOnABlob",
                   "local b = blob(1); try { regexp.constructor.call(b, \"a\") } catch (e) print(e); print(\" \" + b.len())",
                   "invalid type tag 1"},
        ScriptCase{"BlobConstructorOnARegexp",
                   "local r = regexp(\"a\"); try { blob.constructor.call(r, 3) } catch (e) print(e); print(\" \" + r.match(\"a\"))",
                   "invalid type tag true"},
        ScriptCase{"FileConstructorOnABlob", "file.constructor.call(blob(1), stdout, null)", "Error [invalid type tag]"},
        ScriptCase{"ConstructorCalledAgain", "local r = regexp(\"a\"); r.constructor(\"b\"); print(r.match(\"b\"))", "true"},
        ScriptCase{"StreamMethodOnOtherInstance", "blob(1).tell.call(regexp(\"b\"))",
                   "Error [invalid type tag]"}),
    caseName);

// Writing a blob into itself appends its own 4 bytes, giving length 8 and the same integer read
// twice. Reading 4 bytes at offset 3 of 5 yields a 2-byte blob whose cursor starts at 0. Counts of
// 0 or below are refused as an empty read, and eos gives null before the end and 1 at it.
INSTANTIATE_TEST_SUITE_P(
    Blob, LibraryScript,
    testing::Values(
        ScriptCase{"CloneOwnsItsBytes", "local a = blob(2); local b = clone a; b[0] = 5; a = null;"
                                        "print(b[0] + \" \" + b.len())",
                   "5 2"},
        ScriptCase{"WriteBlobIntoItself", "local b = blob(); b.writen(0x04030201, 'i'); print(b.writeblob(b));"
                                          "b.seek(0); print(\" \" + b.len() + \" \" + b.readn('i') + \" \" + b.readn('i'))",
                   "4 8 67305985 67305985"},
        ScriptCase{"EmptyBlobIterates", "foreach (i, x in blob()) print(i); print(\"done\")", "done"},
        ScriptCase{"ResizeNegative", "blob(1).resize(-1)", "Error [negative size]"},
        ScriptCase{"NegativeSize", "blob(-1)", "Error [cannot create blob with negative size]"},
        ScriptCase{"HugeSize", "blob(2000000000)", "Error [blob size too large]"},
        ScriptCase{"ReadBlobOfNothing", "local b = blob(4); b.readblob(0)", "Error [no data left to read]"},
        ScriptCase{"ReadBlobNegative", "local b = blob(4); b.readblob(-5)", "Error [no data left to read]"},
        ScriptCase{"FlushAndEos", "local b = blob(1); print(b.flush() + \" \" + (b.eos() == null)); b.seek(1); print(b.eos())",
                   "1 true1"},
        ScriptCase{"ReadBlobShrinksToWhatWasRead",
                   "local b = blob(5); b.seek(3); local r = b.readblob(4); print(r.len() + \" \" + r.tell())", "2 0"}),
    caseName);

// abs of the most negative int prints -2147483648 unchanged, and exp and pow beyond double range
// print inf. srand(1) gives the same first values as MsvcRand seeded with 1.
INSTANTIATE_TEST_SUITE_P(
    Math, LibraryScript,
    testing::Values(ScriptCase{"AbsOfMostNegative", "print(abs(-2147483647 - 1))", "-2147483648"},
                    ScriptCase{"OverflowIsInfinite", "print(exp(1000) + \" \" + pow(10, 50))", "inf inf"},
                    ScriptCase{"SeededSequence", "srand(1); print(rand() + \" \" + rand())", "41 18467"}),
    caseName);

// Valid starts run from 0 to the string length inclusive: 3 in "abc" finds nothing, while 4 and -1
// are refused. capture returns the whole match first, then one entry per group, and the unmatched
// optional group gives 0-0. Searching past an embedded NUL still finds z at 2.
INSTANTIATE_TEST_SUITE_P(
    String, LibraryScript,
    testing::Values(
        ScriptCase{"CloneOwnsItsMatcher", "local r = regexp(\"a+\"); local c = clone r; r = null; print(c.match(\"aa\"))",
                   "true"},
        ScriptCase{"NegativeStart", "regexp(\"a\").search(\"abc\", -1)", "Error [start position out of range]"},
        ScriptCase{"StartPastEnd", "regexp(\"a\").capture(\"abc\", 4)", "Error [start position out of range]"},
        ScriptCase{"StartAtEnd", "print(regexp(\"a\").search(\"abc\", 3) == null)", "true"},
        ScriptCase{"CaptureTables", "local c = regexp(\"(b)(x)?\").capture(\"abc\");"
                                    "foreach (m in c) print(m.begin + \"-\" + m.end + \" \")",
                   "1-2 1-2 0-0 "},
        ScriptCase{"CompileError", "regexp(\"(\")", "Error [letter expected]"},
        ScriptCase{"EmbeddedNul", "print(regexp(\"z\").search(\"a\\x00z\").begin)", "2"},
        ScriptCase{"FormatEmbeddedNul", "print(format(\"%s|%d\", \"x\", 7).len())", "3"},
        ScriptCase{"StripKeepsInner", "print(\"[\" + strip(\" \\t a b \\n\") + \"]\")", "[a b]"},
        ScriptCase{"SplitEmptyPieces", "print(split(\";;\", \";\").len())", "0"}),
    caseName);

// Each registration adds to the table on top and leaves the stack depth unchanged; stringlib's
// result is checked against 1.
TEST(LibraryRegistration, LeavesTheStackAsItWas) {
  HSQUIRRELVM v = sq_open(1024);
  sq_pushroottable(v);
  SQInteger top = sq_gettop(v);
  EXPECT_EQ(sqstd_register_bloblib(v), SQ_OK);
  EXPECT_EQ(sq_gettop(v), top);
  EXPECT_EQ(sqstd_register_mathlib(v), SQ_OK);
  EXPECT_EQ(sq_gettop(v), top);
  EXPECT_EQ(sqstd_register_stringlib(v), 1);
  EXPECT_EQ(sq_gettop(v), top);
  sq_close(v);
}

// With an integer instead of a table on top, each of the three calls fails and leaves only that
// integer.
TEST(LibraryRegistration, NeedsATable) {
  HSQUIRRELVM v = sq_open(1024);
  sq_pushinteger(v, 1);
  for (auto reg : {sqstd_register_bloblib, sqstd_register_mathlib, sqstd_register_stringlib}) {
    EXPECT_EQ(reg(v), SQ_ERROR);
    EXPECT_EQ(sq_gettop(v), 1);
  }
  sq_close(v);
}

TEST(BlobHostHelpers, CreateAndReadBack) {
  ScriptHarness harness;
  HSQUIRRELVM v = harness.vm();
  SQInteger top = sq_gettop(v);
  // createblob pushes a new blob and returns its byte storage, so the memcpy below shows up in the
  // blob and getblob returns the same pointer.
  auto* bytes = static_cast<uint8_t*>(sqstd_createblob(v, 3));
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(sq_gettop(v), top + 1);
  std::memcpy(bytes, "abc", 3);
  SQUserPointer p = nullptr;
  ASSERT_EQ(sqstd_getblob(v, -1, &p), SQ_OK);
  EXPECT_EQ(p, bytes);
  EXPECT_EQ(sqstd_getblobsize(v, -1), 3);
  sq_pushinteger(v, 5);
  EXPECT_EQ(sqstd_getblob(v, -1, &p), SQ_ERROR);
  // A value that is not a blob gives SQ_ERROR from getblob and -1 from getblobsize.
  EXPECT_EQ(sqstd_getblobsize(v, -1), -1);
  sq_settop(v, top);
}

TEST(BlobHostHelpers, CreateFailsCleanly) {
  ScriptHarness harness;
  HSQUIRRELVM v = harness.vm();
  SQInteger top = sq_gettop(v);
  // A negative size returns null and pushes nothing.
  EXPECT_EQ(sqstd_createblob(v, -1), nullptr);
  EXPECT_EQ(sq_gettop(v), top);
}

// Script srand and rand use the same object as MsvcRand::process in both directions: a seed set by
// the script shows up in C++, and a seed set in C++ shows up in the script.
TEST(MathRand, IsTheProcessGenerator) {
  ScriptHarness harness;
  harness.run("srand(12345)");
  EXPECT_EQ(sqstd::MsvcRand::process().next(), 7584);
  sqstd::MsvcRand::process().seed(1);
  EXPECT_EQ(harness.run("print(rand())"), "41");
}

}  // namespace
