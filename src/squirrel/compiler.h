// Single-pass compiler from source text to a FuncProto for the unit's `main`.
#pragma once

#include <string>

#include "function.h"
#include "lexer.h"

namespace sq {

class SharedState;

struct CompileResult {
  FuncProto* proto = nullptr;  // new reference owner: caller wraps it in a Value
  std::string error;
  SQInteger line = 0;
  SQInteger column = 0;
};

CompileResult compileSource(SharedState* ss, SQLEXREADFUNC read, SQUserPointer up,
                            const char* sourceName);

}  // namespace sq
