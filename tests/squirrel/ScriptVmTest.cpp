// Paths of the script VM that the conformance transcripts leave untested:
// release timing, cycle collection, running out of stack, hostile nesting,
// integer wrap-around and the native nesting limit.
#include <gtest/gtest.h>

#include <string>

#include "PrintCapture.h"
#include "squirrel.h"

namespace {

// Receives script print output through the capturePrints hook that SetUp installs. SetUp clears it
// before each test.
std::string g_output;
// Counts release-hook calls across the whole VM. SetUp resets it, so each test counts from zero.
int g_released = 0;

// Release hook for Tracked instances. The pointer and size are ignored; only the call is counted.
SQInteger countRelease(SQUserPointer, SQInteger) {
  g_released++;
  return 1;
}

// make(): an instance of a class whose instances report their release.
SQInteger makeTracked(HSQUIRRELVM v) {
  // Looks up the root-table class Tracked that SetUp created and makes an instance of it on top of
  // the stack. Returning 1 hands the top value, the new instance, back to the script.
  sq_pushroottable(v);
  sq_pushstring(v, "Tracked", -1);
  sq_get(v, -2);
  sq_createinstance(v, -1);
  sq_setreleasehook(v, -1, countRelease);
  return 1;
}

SQInteger releasedCount(HSQUIRRELVM v) {
  sq_pushinteger(v, g_released);
  return 1;
}

class ScriptVm : public ::testing::Test {
 protected:
  // Fills the root table with an empty class Tracked and the natives make and released. Each slot
  // goes into the root table pushed here, which is popped at the end.
  void SetUp() override {
    g_output.clear();
    g_released = 0;
    v_ = sq_open(1024);
    sqtest::capturePrints(v_, &g_output);
    sq_pushroottable(v_);
    sq_pushstring(v_, "Tracked", -1);
    sq_newclass(v_, SQFalse);
    sq_createslot(v_, -3);
    // registerNative needs the root table at the top of the stack before it pushes, so these calls
    // must stay between the push and the pop.
    registerNative("make", makeTracked);
    registerNative("released", releasedCount);
    sq_pop(v_, 1);
  }
  void TearDown() override { sq_close(v_); }

  void registerNative(const char* name, SQFUNCTION f) {
    sq_pushstring(v_, name, -1);
    sq_newclosure(v_, f, 0);
    sq_createslot(v_, -3);
  }

  // Compiles and runs `source`; returns "" on success or the error text.
  std::string run(const std::string& source) {
    // Compile errors are not raised to a handler. On success the main closure is left on the stack
    // for the call below.
    if (SQ_FAILED(sq_compilebuffer(v_, source.data(), SQInteger(source.size()), "test", SQFalse))) {
      return lastError();
    }
    // The root table is the only argument, so it becomes `this` for the top-level code.
    sq_pushroottable(v_);
    SQRESULT r = sq_call(v_, 1, SQFalse, SQFalse);
    // Pops the main closure, so each run leaves the stack as it found it.
    sq_pop(v_, 1);
    return SQ_FAILED(r) ? lastError() : "";
  }

  std::string lastError() {
    sq_getlasterror(v_);
    // Initial text, reported only if sq_getstring does not replace it.
    const SQChar* s = "(not a string)";
    sq_getstring(v_, -1, &s);
    std::string text = s;
    // Pops the error value that sq_getlasterror pushed.
    sq_pop(v_, 1);
    return text;
  }

  HSQUIRRELVM v_ = nullptr;
};

TEST_F(ScriptVm, InstanceIsReleasedWhenItsLastReferenceGoes) {
  // b keeps the instance alive after a is cleared, so the count moves only on the second
  // assignment: 0, 0, then 1.
  ASSERT_EQ(run("local a = make(); local b = a;\n"
                "print(released()); a = null; print(released()); b = null; print(released());"),
            "");
  EXPECT_EQ(g_output, "001");
}

TEST_F(ScriptVm, TemporariesAndOutOfScopeLocalsAreReleased) {
  // The discarded make() result, the block-local inner and f's local x are each released as soon
  // as their last reference ends, giving 1, 2, 3.
  ASSERT_EQ(run("make(); print(released());\n"
                "{ local inner = make(); } print(released());\n"
                "function f() { local x = make(); return 1; } f(); print(released());"),
            "");
  EXPECT_EQ(g_output, "123");
}

TEST_F(ScriptVm, CollectorFreesCyclesAndClearsWeakReferences) {
  // The table refers to itself and is the only holder of the tracked instance. Dropping a
  // therefore releases nothing, and the weak reference still resolves. Only collectgarbage frees
  // the cycle, clears the weak reference and runs the instance's hook.
  ASSERT_EQ(run("local a = {}\na.self <- a; local w = a.weakref();\n"
                "local obj = make(); a.obj <- obj; obj = null;\n"
                "a = null; print(released()); print(w.ref() != null);\n"
                "print(collectgarbage() >= 1); print(w.ref() == null); print(released());"),
            "");
  EXPECT_EQ(g_output, "0truetruetrue1");
}

TEST_F(ScriptVm, CollectorKeepsReachableObjects) {
  // A self-referencing table that is reachable from the root must survive a collection.
  ASSERT_EQ(run("::keep <- {}\nkeep.self <- keep; collectgarbage(); print(keep.self == keep);"), "");
  EXPECT_EQ(g_output, "true");
}

TEST_F(ScriptVm, LongReferenceChainIsFreedWithoutDeepRecursion) {
  // Builds a chain of 300000 nested tables and drops its head at once. The test only asks that
  // this finishes and that the script goes on to print.
  EXPECT_EQ(run("local head = null;\n"
                "for (local i = 0; i < 300000; i++) head = {next = head};\n"
                "head = null; print(\"done\");"),
            "");
  EXPECT_EQ(g_output, "done");
}

struct ErrorCase {
  const char* name;
  const char* source;
  const char* error;
};

class ScriptVmErrors : public ScriptVm, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ScriptVmErrors, RaisesTheLanguageError) { EXPECT_EQ(run(GetParam().source), GetParam().error); }

// IntMinDividedByMinusOne expects its own thrown text, because reaching the throw proves both
// asserts held: the most negative integer divided by -1 wraps to itself, and its remainder is 0.
// Recursion through f.call expects 'Native stack overflow', where plain script recursion expects
// 'stack overflow'.
INSTANTIATE_TEST_SUITE_P(
    Limits, ScriptVmErrors,
    ::testing::Values(
        ErrorCase{"ScriptRecursion", "function f(n) { return 1 + f(n + 1); } f(0);", "stack overflow"},
        ErrorCase{"RecursionThroughCall", "function f() { return 1 + f.call(this); } f();",
                  "Native stack overflow"},
        ErrorCase{"RecursionThroughMetamethod",
                  "local d = {}\nd._get <- function(k) { return this[k]; }\nlocal t = delegate d : {}\n"
                  "t.x;",
                  "the index 'x' does not exist"},
        ErrorCase{"IntMinDividedByMinusOne", "local m = -2147483647 - 1; assert(m / -1 == m); assert(m % -1 == 0);"
                  "throw \"wrapped\";", "wrapped"},
        ErrorCase{"DivisionByZero", "local z = 0; 1 / z;", "division by zero"},
        ErrorCase{"NegativeArraySize", "array(-1);", "negative array size"},
        ErrorCase{"ComparatorEmptiesTheArray",
                  "local a = [5, 3, 8, 1, 9, 2]; a.sort(function(x, y) : (a) { a.clear(); return x - y; });",
                  "array modified during sort"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return info.param.name; });

class ScriptVmLimited : public ScriptVm, public ::testing::WithParamInterface<const char*> {};

TEST_P(ScriptVmLimited, EndlessWorkStopsAtTheExecutionLimit) {
  // None of the scripts below would finish on its own. They include loops that keep growing a
  // string or array, keep resuming a generator or keep sorting. Each must end with the limit's
  // error.
  sq_setexecutionlimit(v_, 100000);
  EXPECT_EQ(run(GetParam()), "execution limit exceeded");
}

INSTANTIATE_TEST_SUITE_P(Loops, ScriptVmLimited,
                         ::testing::Values("while (1) {}", "for (;;) {}", "do {} while (1)",
                                           "local i = 0; while (i < 10) { i = 0; }",
                                           "foreach (x in [1]) { while (true) {} }",
                                           "local a = [0]; foreach (i, x in a) a.append(i);",
                                           "local s = \"ab\"; while (1) s += \"x\" + s.len();",
                                           "local a = []; while (1) a.append(a.len());",
                                           "local g = function() { while (1) yield 1; }\nforeach (v in g()) {}",
                                           "local t = [3, 1, 2]; while (1) t.sort(function(a, b) { return a - b; });"));

struct OutputCase {
  const char* name;
  const char* source;
  const char* output;
};

class ScriptVmOutput : public ScriptVm, public ::testing::WithParamInterface<OutputCase> {};

// Worked cases: ArrayGrowingInTheLoop appends 10, 20 and 100 while i < 3, and the loop visits
// them, printing 1,2,10,20,100. BodyLocalsAreDroppedEachRound sums 3 + 5 + 7 = 15.
// StoreStatementsThroughMetamethods prints 'set g' first, because only the unknown slot g reaches
// P's _set, and the delegate's log then reads 'q1+r2'. InstanceWithNexti walks the keys 0, 1, 2
// and reads the values i * 3.
TEST_P(ScriptVmOutput, PrintsTheExpectedText) {
  // The script must succeed before its printed text is compared.
  ASSERT_EQ(run(GetParam().source), "");
  EXPECT_EQ(g_output, GetParam().output);
}

// A foreach fetches its next element at the bottom of the loop, and a store
// used as a statement pops its own result: both must keep the language's
// control flow and values.
INSTANTIATE_TEST_SUITE_P(
    LoopsAndStores, ScriptVmOutput,
    ::testing::Values(
        OutputCase{"ContinueAndBreak",
                   "foreach (x in [1, 2, 3, 4, 5]) { if (x == 2) continue; if (x == 5) break; print(x); }", "134"},
        OutputCase{"BodyLocalsAreDroppedEachRound",
                   "local s = 0; foreach (x in [1, 2, 3]) { local y = x * 2; local z = y + 1; s += z; }\n"
                   "local after = 7; print(s + \" \" + after);",
                   "15 7"},
        OutputCase{"NestedOverOneArray",
                   "local a = [1, 2]; foreach (x in a) foreach (y in a) print(x * 10 + y + \" \");", "11 12 21 22 "},
        OutputCase{"ArrayGrowingInTheLoop",
                   "local a = [1, 2]; foreach (i, x in a) { if (i < 3) a.append(x * 10); print(x + \",\"); }",
                   "1,2,10,20,100,"},
        OutputCase{"EmptyContainers", "foreach (x in []) print(x); foreach (k, v in {}) print(k);\nprint(\"done\");",
                   "done"},
        OutputCase{"WeakReferenceElementIsFollowed", "local o = {}\nforeach (x in [o.weakref()]) print(typeof x);",
                   "table"},
        OutputCase{"StringTableAndGenerator",
                   "foreach (i, c in \"ab\") print(i + \":\" + c + \" \");\n"
                   "local n = 0; foreach (k, v in {a = 1, b = 2}) n += v;\n"
                   "function g() { yield 5; yield 6; } foreach (v in g()) n += v;\nprint(n);",
                   "0:97 1:98 14"},
        OutputCase{"InstanceWithNexti",
                   "class C { function _nexti(p) { return p == null ? 0 : p < 2 ? p + 1 : null; }\n"
                   "function _get(i) { return i * 3; } }\nforeach (k, v in C()) print(k + \"=\" + v + \" \");",
                   "0=0 1=3 2=6 "},
        OutputCase{"StoreStatementsAndStoreValues",
                   "local t = {}\nt.a <- 1; t.a = 2; local v = (t.b <- 3); local w = (t.a = 9);\n"
                   "local a = [0]; a[0] = 4; local x = (a[0] = 5);\n"
                   "print(t.a + \" \" + t.b + \" \" + v + \" \" + w + \" \" + a[0] + \" \" + x);",
                   "9 3 3 9 5 5"},
        OutputCase{"StoreStatementsInBothArms",
                   "local t = {}\nlocal c = true; c ? (t.x <- 1) : (t.y <- 2); c = false; c ? (t.z <- 3) : (t.w <- 4);\n"
                   "print((\"x\" in t) + \" \" + (\"y\" in t) + \" \" + (\"z\" in t) + \" \" + (\"w\" in t));",
                   "true false false true"},
        OutputCase{"StoreStatementsThroughMetamethods",
                   "::log <- \"\"; local d = { _set = function(k, v) { ::log += k + v; },\n"
                   "_newslot = function(k, v) { ::log += \"+\" + k + v; } };\n"
                   "local t = delegate d : {}\nt.q = 1; t.r <- 2;\n"
                   "class P { f = 0; function _set(k, v) { ::print(\"set \" + k); } }\nlocal p = P(); p.f = 3; p.g = 4;\n"
                   "print(\" \" + log + \" \" + p.f);",
                   "set g q1+r2 3"}),
    [](const ::testing::TestParamInfo<OutputCase>& info) { return info.param.name; });

TEST_F(ScriptVm, IntegerArithmeticWrapsAt32Bits) {
  // Each result is taken modulo 2^32. 2147483647 + 1 gives -2147483648, 65536 * 65536 = 2^32 gives
  // 0, -2147483647 - 2 gives 2147483647, and 0x7fffffff << 1 gives -2.
  ASSERT_EQ(run("print(2147483647 + 1); print(\" \"); print(65536 * 65536); print(\" \");"
                "print(-2147483647 - 2); print(\" \"); print(0x7fffffff << 1);"),
            "");
  EXPECT_EQ(g_output, "-2147483648 0 2147483647 -2");
}

TEST_F(ScriptVm, DeeplyNestedSourceIsACompileErrorNotACrash) {
  // Each unit is repeated 100000 times and opens nesting that is never closed. Any error text
  // passes; the test only asks that compilation returns.
  for (const char* unit : {"(", "[", "{x=", "-", "function(){", "if(1)"}) {
    std::string source;
    for (int i = 0; i < 100000; i++) source += unit;
    std::string error = run(source);
    EXPECT_FALSE(error.empty()) << unit;
  }
}

TEST_F(ScriptVm, ManyLocalsAreACompileError) {
  std::string source;
  // 300 locals in one function exceed what the compiler allows, and the exact message is expected.
  for (int i = 0; i < 300; i++) source += "local v" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
  EXPECT_EQ(run(source), "internal compiler error: too many locals");
}

TEST_F(ScriptVm, ErrorsInNativeCallsLeaveTheVmUsable) {
  // Two hundred failing native calls in a row must each report 'empty array' and leave the VM able
  // to run the next script, which pops and prints 2.
  for (int i = 0; i < 200; i++) EXPECT_EQ(run("[].pop();"), "empty array");
  ASSERT_EQ(run("print([1, 2].pop());"), "");
  EXPECT_EQ(g_output, "2");
}

}  // namespace
