// Natives that fail by throwing C++ exceptions: the VM converts them into
// script errors at the native boundary, so the stack and the native nesting
// count come back intact however many failures pile up.
#include <stdexcept>
#include <string>

#include "ApiHarness.h"

namespace sqapi {
namespace {

constexpr int kManyFailures = 10000;

struct NotAStdException {
  int code;
};

int g_hookRuns = 0;
std::string g_deepestError;

SQInteger countHook(SQUserPointer, SQInteger) {
  g_hookRuns++;
  return 1;
}

SQInteger throwStd(HSQUIRRELVM v) {
  sq_pushinteger(v, 1);
  sq_newclass(v, SQFalse);
  sq_createinstance(v, -1);
  sq_setreleasehook(v, -1, countHook);
  throw std::runtime_error("native failure");
}

SQInteger throwOther(HSQUIRRELVM) { throw NotAStdException{42}; }

// callScript(name, args...): calls the root function `name` with the rest as arguments.
SQInteger callScript(HSQUIRRELVM v) {
  SQInteger top = sq_gettop(v);
  sq_pushroottable(v);
  sq_push(v, 2);
  if (SQ_FAILED(sq_get(v, -2))) return SQ_ERROR;
  sq_pushroottable(v);
  for (SQInteger i = 3; i <= top; i++) sq_push(v, i);
  if (SQ_FAILED(sq_call(v, top - 1, SQTrue, SQTrue))) return SQ_ERROR;
  return 1;
}

// recurse(depth): native -> script `again` -> recurse(depth + 1) until the VM
// refuses; returns the deepest depth reached.
SQInteger recurse(HSQUIRRELVM v) {
  SQInteger depth = 0;
  sq_getinteger(v, 2, &depth);
  sq_pushroottable(v);
  sq_pushstring(v, "again", -1);
  sq_get(v, -2);
  sq_pushroottable(v);
  sq_pushinteger(v, depth + 1);
  if (SQ_SUCCEEDED(sq_call(v, 2, SQTrue, SQFalse))) return 1;
  if (g_deepestError.empty()) {
    sq_getlasterror(v);
    const SQChar* text = "(not a string)";
    sq_getstring(v, -1, &text);
    g_deepestError = text;
  }
  sq_pushinteger(v, depth);
  return 1;
}

class NativeExceptions : public ApiTest {
 protected:
  NativeExceptions() {
    g_hookRuns = 0;
    registerGlobal("throwStd", throwStd);
    registerGlobal("throwOther", throwOther);
    registerGlobal("callScript", callScript);
    registerGlobal("recurse", recurse);
    EXPECT_EQ(run("function again(n) { return recurse(n); }"
                  "function viaScript(name) { return callScript(name); }"
                  "function twice(x) { return x * 2; }"),
              "");
  }

  SQInteger deepestRecursion() {
    g_deepestError.clear();
    compile("return recurse(1);");
    sq_pushroottable(v_);
    EXPECT_EQ(sq_call(v_, 1, SQTrue, SQFalse), SQ_OK) << lastError();
    SQInteger depth = -1;
    sq_getinteger(v_, -1, &depth);
    sq_pop(v_, 2);
    EXPECT_EQ(g_deepestError, "Native stack overflow");
    return depth;
  }
};

struct FailureCase {
  const char* name;
  const char* source;
  const char* error;
};

const FailureCase kFailureCases[] = {
    {"StdExceptionKeepsItsMessage", "throwStd();", "native failure"},
    {"OtherExceptionStillFails", "throwOther();", "unknown exception in native function"},
    {"NativeScriptNativeChain", "callScript(\"viaScript\", \"throwStd\");", "native failure"},
    {"FromAMetamethod", "local t = delegate { _get = throwStd } : {};\nt.missing;",
     "the index 'missing' does not exist"},
};

class FailingNatives : public NativeExceptions, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailingNatives, LeaveTheVmConsistentAfterManyFailures) {
  SQInteger depthBefore = deepestRecursion();
  for (int i = 0; i < kManyFailures; i++) {
    ASSERT_EQ(run(GetParam().source), GetParam().error) << "failure " << i;
    ASSERT_EQ(sq_gettop(v_), 0);
  }
  EXPECT_EQ(deepestRecursion(), depthBefore);
  EXPECT_EQ(run("if (callScript(\"twice\", 21) != 42) throw \"native to script call broken\";"), "");
}

INSTANTIATE_TEST_SUITE_P(Api, FailingNatives, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NativeExceptions, ScriptCanCatchTheConvertedError) {
  ASSERT_EQ(run("try { throwStd(); } catch (e) { print(e); }"), "");
  EXPECT_EQ(output_, "native failure");
}

TEST_F(NativeExceptions, ValuesPushedBeforeTheThrowAreReleased) {
  EXPECT_EQ(run("throwStd();"), "native failure");
  EXPECT_EQ(g_hookRuns, 1);
}

TEST_F(NativeExceptions, DirectCallFromTheHostRestoresItsStack) {
  sq_pushinteger(v_, 99);
  sq_pushroottable(v_);
  sq_pushstring(v_, "throwStd", -1);
  ASSERT_EQ(sq_get(v_, -2), SQ_OK);
  sq_pushroottable(v_);
  EXPECT_EQ(sq_call(v_, 1, SQTrue, SQFalse), SQ_ERROR);
  EXPECT_EQ(lastError(), "native failure");
  ASSERT_EQ(sq_gettop(v_), 3) << "the marker, the root table and the function remain";
  EXPECT_EQ(sq_gettype(v_, -1), OT_NATIVECLOSURE);
  SQInteger marker = 0;
  ASSERT_EQ(sq_getinteger(v_, 1, &marker), SQ_OK);
  EXPECT_EQ(marker, 99);
}

TEST_F(NativeExceptions, NestingLimitCountsNativeCallsAndVmEntries) {
  // The host's sq_call is level 1; recurse(n) runs at level 2n and its own
  // sq_call at 2n + 1, so the 101st level is the call made by recurse(50).
  EXPECT_EQ(deepestRecursion(), 50);
}

}  // namespace
}  // namespace sqapi
