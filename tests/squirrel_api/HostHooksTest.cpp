// sq_call's stack effects, the runtime and compiler error handlers, print
// function replacement and host-held references.
#include <string>

#include "ApiHarness.h"
#include "sqstdlib.h"

namespace sqapi {
namespace {

// Renders a stack value as the text the case tables expect. Types not listed become 'other'.
std::string valueText(HSQUIRRELVM v, SQInteger idx) {
  const SQChar* s = nullptr;
  SQInteger n = 0;
  switch (sq_gettype(v, idx)) {
    case OT_INTEGER: sq_getinteger(v, idx, &n); return std::to_string(n);
    case OT_STRING: sq_getstring(v, idx, &s); return s;
    case OT_NULL: return "null";
    case OT_INSTANCE: return "instance";
    default: return "other";
  }
}

// Slot 1 is `this`, so the two arguments are at 2 and 3.
SQInteger nativeSum(HSQUIRRELVM v) {
  SQInteger a = 0, b = 0;
  sq_getinteger(v, 2, &a);
  sq_getinteger(v, 3, &b);
  sq_pushinteger(v, a + b);
  return 1;
}

struct CallCase {
  const char* name;
  const char* function;  // expression giving the callee
  // Holds at most two values; nargs says how many are pushed.
  SQInteger args[2];
  SQInteger nargs;
  SQBool retval;
  SQRESULT result;
  const char* value;  // result, or the error text when the call fails
};

const CallCase kCallCases[] = {
    {"ScriptResult", "function(a, b) { return a * 10 + b; }", {2, 3}, 2, SQTrue, SQ_OK, "23"},
    {"ResultDropped", "function(a, b) { return a * 10 + b; }", {2, 3}, 2, SQFalse, SQ_OK, ""},
    {"NoReturnGivesNull", "function() {}", {}, 0, SQTrue, SQ_OK, "null"},
    {"VarArgs", "function(...) { return vargc; }", {1, 2}, 2, SQTrue, SQ_OK, "2"},
    {"NativeResult", "nativeSum", {4, 5}, 2, SQTrue, SQ_OK, "9"},
    {"ClassCallMakesInstance", "class { constructor(n) { v = n; } v = 0; }", {1}, 1, SQTrue, SQ_OK, "instance"},
    {"ScriptThrows", "function() { throw \"bad\"; }", {}, 0, SQTrue, SQ_ERROR, "bad"},
    {"TooFewArguments", "function(a, b) { return a; }", {1}, 1, SQTrue, SQ_ERROR, "wrong number of parameters"},
    {"NotCallable", "42", {}, 0, SQTrue, SQ_ERROR, "attempt to call 'integer'"},
};

class SqCall : public ApiTest, public ::testing::WithParamInterface<CallCase> {};

TEST_P(SqCall, PopsTheParamsKeepsTheFunctionPushesTheResult) {
  const CallCase& c = GetParam();
  registerGlobal("nativeSum", nativeSum);
  // Running the main closure returns the callee. Removing the main closure then leaves the callee
  // at index 1, with the root table pushed at 2 as `this`.
  compile(std::string("return ") + c.function + ";");
  sq_pushroottable(v_);
  ASSERT_EQ(sq_call(v_, 1, SQTrue, SQFalse), SQ_OK);
  sq_remove(v_, -2);
  sq_pushroottable(v_);
  for (SQInteger i = 0; i < c.nargs; i++) sq_pushinteger(v_, c.args[i]);
  ASSERT_EQ(sq_gettop(v_), 2 + c.nargs);
  // nargs + 1 counts `this` along with the arguments.
  EXPECT_EQ(sq_call(v_, c.nargs + 1, c.retval, SQFalse), c.result);
  bool pushed = c.result == SQ_OK && c.retval;
  // The call pops `this` and the arguments but keeps the callee. It adds the result only on
  // success with retval set, so the top is 2 when a value was pushed and 1 otherwise.
  ASSERT_EQ(sq_gettop(v_), pushed ? 2 : 1);
  if (c.result == SQ_ERROR) {
    EXPECT_EQ(lastError(), c.value);
  }
  if (pushed) {
    EXPECT_EQ(valueText(v_, -1), c.value);
  }
}

INSTANTIATE_TEST_SUITE_P(Api, SqCall, ::testing::ValuesIn(kCallCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Accumulates the values the runtime error handler receives, each one in brackets. Each RaiseError
// test clears it.
std::string g_handled;

SQInteger recordHandledError(HSQUIRRELVM v) {
  // The thrown value arrives at index 2, after `this`.
  g_handled += "[" + valueText(v, 2) + "]";
  return 0;
}

struct RaiseCase {
  const char* name;
  const char* source;
  SQBool raise;
  bool fails;
  const char* handled;
};

const RaiseCase kRaiseCases[] = {
    {"RaiseOnCallsTheHandler", "throw \"bad\";", SQTrue, true, "[bad]"},
    {"RaiseOffSkipsTheHandler", "throw \"bad\";", SQFalse, true, ""},
    {"CaughtErrorIsNotRaised", "try { throw \"bad\"; } catch (e) {}", SQTrue, false, ""},
    {"NativeErrorIsRaised", "nativeFails();", SQTrue, true, "[from native]"},
    {"ErrorInNestedFunctionRaisedOnce", "function f() { throw 7; } function g() { f(); } g();", SQTrue, true, "[7]"},
};

class RaiseError : public ApiTest, public ::testing::WithParamInterface<RaiseCase> {};

TEST_P(RaiseError, ReachesTheHandlerOnlyWhenAsked) {
  g_handled.clear();
  // A lambda without captures converts to SQFUNCTION. This one always fails with a native error.
  registerGlobal("nativeFails", [](HSQUIRRELVM v) { return sq_throwerror(v, "from native"); });
  sq_newclosure(v_, recordHandledError, 0);
  // Installs the closure just pushed as the runtime error handler.
  sq_seterrorhandler(v_);
  // Only success or failure is compared here. The handler record shows whether raising reached the
  // handler, and that it was reached once per error, even through nested calls.
  EXPECT_EQ(run(GetParam().source, GetParam().raise).empty(), !GetParam().fails);
  EXPECT_EQ(g_handled, GetParam().handled);
}

INSTANTIATE_TEST_SUITE_P(Api, RaiseError, ::testing::ValuesIn(kRaiseCases),
                         [](const auto& info) { return std::string(info.param.name); });

using ErrorHandlers = ApiTest;

TEST_F(ErrorHandlers, StandardRuntimeHandlerPrintsTheErrorThenTheStack) {
  sqstd_seterrorhandlers(v_);
  EXPECT_EQ(run("function fail() { throw \"bad\"; }\nfail();", SQTrue), "bad");
  // rfind at position 0 is a prefix test, so the output must begin with this header. The stack
  // dump that follows must name the failing function.
  EXPECT_EQ(output_.rfind("\nAN ERROR HAS OCCURED [bad]\n", 0), 0u) << output_;
  EXPECT_NE(output_.find("fail"), std::string::npos) << output_;
}

TEST_F(ErrorHandlers, StandardCompilerHandlerReportsOnlyWhenRaising) {
  sqstd_seterrorhandlers(v_);
  // Without raising, the compiler handler stays silent even though the error text is the same.
  // With raising, its report starts with the source name 'api' and the position, and ends with the
  // message.
  EXPECT_EQ(run("local x = ;", SQFalse), "expression expected");
  EXPECT_EQ(output_, "");
  EXPECT_EQ(run("local x = ;", SQTrue), "expression expected");
  EXPECT_EQ(output_.rfind("api line = (1) column = (", 0), 0u) << output_;
  const std::string tail = ") : error expression expected\n";
  ASSERT_GE(output_.size(), tail.size());
  EXPECT_EQ(output_.substr(output_.size() - tail.size()), tail);
}

std::string g_first;
std::string g_second;

// These record only the format, which is '%s' for each script print, so the printed text itself
// never reaches them.
void firstPrinter(HSQUIRRELVM, const SQChar* format, ...) { g_first += format; }
void secondPrinter(HSQUIRRELVM, const SQChar* format, ...) { g_second += format; }

TEST_F(ErrorHandlers, ReplacedPrintFunctionTakesOverForEveryThread) {
  g_first.clear();
  g_second.clear();
  sq_setprintfunc(v_, firstPrinter);
  ASSERT_EQ(run("print(\"a\");"), "");
  sq_setprintfunc(v_, secondPrinter);
  ASSERT_EQ(run("print(\"b\");"), "");
  EXPECT_EQ(g_first, "%s");
  EXPECT_EQ(g_second, "%s");
  EXPECT_EQ(sq_getprintfunc(v_), secondPrinter);
  // A thread created afterward reports the same printer as the VM that made it. The pushed thread
  // is popped right after.
  HSQUIRRELVM thread = sq_newthread(v_, 1024);
  EXPECT_EQ(sq_getprintfunc(thread), secondPrinter);
  sq_poptop(v_);
  EXPECT_EQ(output_, "") << "the replaced printer receives nothing";
}

int g_handleReleases = 0;

SQInteger countHandleRelease(SQUserPointer, SQInteger) {
  g_handleReleases++;
  return 1;
}

class Handles : public ApiTest {
 protected:
  // Leaves one instance with the counting hook at index 1, after removing its class from below it.
  Handles() {
    g_handleReleases = 0;
    sq_newclass(v_, SQFalse);
    sq_createinstance(v_, -1);
    sq_setreleasehook(v_, -1, countHandleRelease);
    sq_remove(v_, -2);
  }
};

TEST_F(Handles, KeepTheValueAliveUntilTheLastOneIsReleased) {
  // After the pop, only the two host handles keep the instance, and a collection must not free it.
  Handle first(v_, -1);
  sq_poptop(v_);
  Handle second(first);
  sq_collectgarbage(v_);
  EXPECT_EQ(g_handleReleases, 0);
  // second still holds a reference, so this release is not the last.
  EXPECT_FALSE(first.release());
  EXPECT_EQ(g_handleReleases, 0);
  second.push();
  EXPECT_EQ(sq_gettype(v_, -1), OT_INSTANCE);
  sq_poptop(v_);
  // The last host reference goes, and with nothing on the stack the hook runs at once.
  EXPECT_TRUE(second.release());
  EXPECT_EQ(g_handleReleases, 1);
}

TEST_F(Handles, ValueTypesNeedNoReference) {
  sq_pushinteger(v_, 5);
  Handle number(v_, -1);
  // An integer carries no reference count, yet release still reports that no host reference
  // remains.
  EXPECT_TRUE(number.release());
}

TEST_F(Handles, HeldFunctionCanBeCalledAfterTheStackIsCleared) {
  compile("return function(n) { return n + 1; };");
  sq_pushroottable(v_);
  ASSERT_EQ(sq_call(v_, 1, SQTrue, SQFalse), SQ_OK);
  Handle function(v_, -1);
  // Clearing the whole stack and collecting leaves the handle as the only holder of the function,
  // which still returns 41 + 1.
  sq_settop(v_, 0);
  sq_collectgarbage(v_);
  function.push();
  sq_pushroottable(v_);
  sq_pushinteger(v_, 41);
  ASSERT_EQ(sq_call(v_, 2, SQTrue, SQTrue), SQ_OK);
  EXPECT_EQ(valueText(v_, -1), "42");
}

TEST_F(Handles, ReleasingAnUnheldValueReportsNoHostReference) {
  HSQOBJECT o;
  sq_getstackobj(v_, -1, &o);
  // sq_release on an object never passed to sq_addref reports true. The instance lives on because
  // the stack still holds it.
  EXPECT_EQ(sq_release(v_, &o), SQTrue);
  EXPECT_EQ(sq_gettype(v_, -1), OT_INSTANCE) << "the stack still holds its own reference";
  EXPECT_EQ(g_handleReleases, 0);
}

}  // namespace
}  // namespace sqapi
