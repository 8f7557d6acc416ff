/*
 * Implements the API test fixture and the host reference wrapper. ApiTest owns one VM per test and
 * gathers its print output into output_. Each run expects the stack height to be unchanged
 * afterward. Handle pins one script value with sq_addref and gives it back with sq_release, either
 * in release() or, if that was not called, in the destructor.
 */
#include "ApiHarness.h"

#include "PrintCapture.h"

namespace sqapi {

namespace {
constexpr SQInteger kInitialStack = 1024;
}  // namespace

ApiTest::ApiTest() : v_(sq_open(kInitialStack)) {
  sqtest::capturePrints(v_, &output_);
}

ApiTest::~ApiTest() { sq_close(v_); }

void ApiTest::compile(const std::string& source) {
  // Raising is on here, so a compile error goes to the compiler error handler. On success the main
  // closure stays pushed for the caller.
  ASSERT_EQ(sq_compilebuffer(v_, source.c_str(), SQInteger(source.size()), "api", SQTrue), SQ_OK) << lastError();
}

std::string ApiTest::run(const std::string& source, SQBool raiseError) {
  SQInteger top = sq_gettop(v_);
  if (SQ_FAILED(sq_compilebuffer(v_, source.c_str(), SQInteger(source.size()), "api", raiseError))) {
    return lastError();
  }
  sq_pushroottable(v_);
  SQRESULT r = sq_call(v_, 1, SQFalse, raiseError);
  sq_poptop(v_);
  EXPECT_EQ(sq_gettop(v_), top) << "running left the stack unbalanced";
  return SQ_FAILED(r) ? lastError() : "";
}

std::string ApiTest::lastError() {
  sq_getlasterror(v_);
  const SQChar* text = "(null)";
  // A null error value reads as '(null)'. Any other value that is not a string reads as '(not a
  // string)'.
  if (sq_gettype(v_, -1) != OT_NULL && SQ_FAILED(sq_getstring(v_, -1, &text))) text = "(not a string)";
  std::string result = text;
  sq_poptop(v_);
  return result;
}

void ApiTest::registerGlobal(const char* name, SQFUNCTION f, SQInteger nparams, const SQChar* mask) {
  sq_pushroottable(v_);
  sq_pushstring(v_, name, -1);
  sq_newclosure(v_, f, 0);
  // sq_setparamscheck is applied only when a count or mask is given, so default registrations set
  // no check.
  if (nparams != 0 || mask) {
    ASSERT_EQ(sq_setparamscheck(v_, nparams, mask), SQ_OK);
  }
  sq_setnativeclosurename(v_, -1, name);
  ASSERT_EQ(sq_createslot(v_, -3), SQ_OK);
  sq_poptop(v_);
}

Handle::Handle(HSQUIRRELVM v, SQInteger idx) : v_(v) {
  sq_getstackobj(v, idx, &object_);
  sq_addref(v, &object_);
}

Handle::Handle(const Handle& other) : v_(other.v_), object_(other.object_) { sq_addref(v_, &object_); }

Handle::~Handle() {
  if (v_) sq_release(v_, &object_);
}

bool Handle::release() {
  bool last = sq_release(v_, &object_) == SQTrue;
  // Resetting the object and clearing v_ keeps the destructor from releasing a second time.
  sq_resetobject(&object_);
  v_ = nullptr;
  return last;
}

}  // namespace sqapi
