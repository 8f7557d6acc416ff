// A VM driven only through the public embedding header, the way the engine's
// script host does: output collected from the print function, scripts run
// with the root table as `this`, natives registered in the root table.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "squirrel.h"

namespace sqapi {

class ApiTest : public ::testing::Test {
 protected:
  ApiTest();
  ~ApiTest() override;
  ApiTest(const ApiTest&) = delete;
  ApiTest& operator=(const ApiTest&) = delete;

  // Compiles and calls `source`; "" on success, otherwise the error text.
  std::string run(const std::string& source, SQBool raiseError = SQFalse);
  // Compiles `source` and pushes its main closure.
  void compile(const std::string& source);
  // The last error as text, "(null)" when there is none.
  std::string lastError();
  // Root-table slot `name` holding a native closure with an optional check.
  void registerGlobal(const char* name, SQFUNCTION f, SQInteger nparams = 0, const SQChar* mask = nullptr);

  HSQUIRRELVM v_;
  std::string output_;
};

// Host-side strong reference to one script value, like the engine's
// SquirrelObject: copying adds a reference, destruction removes one.
class Handle {
 public:
  Handle(HSQUIRRELVM v, SQInteger idx);
  Handle(const Handle& other);
  Handle& operator=(const Handle&) = delete;
  ~Handle();
  // Drops the reference now; true when no host reference remains.
  bool release();
  void push() const { sq_pushobject(v_, object_); }

 private:
  HSQUIRRELVM v_;
  HSQOBJECT object_;
};

}  // namespace sqapi
