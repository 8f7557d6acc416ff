// Compiled function prototypes and the closures built from them.
// A FuncProto is immutable after compilation and references only strings,
// scalar literals and child prototypes, so it never takes part in cycles.
#pragma once

#include <string>
#include <vector>

#include "collectable.h"
#include "opcodes.h"

namespace sq {

struct LocalVarInfo {
  Value name;
  SQInteger slot;
  SQInteger startPc;  // first instruction where the variable is in scope
  SQInteger endPc;    // first instruction after its scope
};

struct LineInfo {
  SQInteger pc;
  SQInteger line;
};

class FuncProto : public RefCounted {
 public:
  SQInteger lineAt(SQInteger pc) const;

  std::vector<Instr> code;
  std::vector<Value> literals;
  std::vector<Value> children;  // child FuncProto values
  std::vector<Value> paramNames;  // including "this"
  std::vector<Value> freeNames;
  std::vector<LocalVarInfo> locals;  // ordered by scope close
  std::vector<LineInfo> lines;
  Value name;
  Value source;
  SQInteger nparams = 1;  // including this
  SQInteger ndefaults = 0;
  SQInteger maxStack = 0;
  bool varargs = false;
  bool generator = false;
};

class Closure : public Collectable {
 public:
  Closure(SharedState* ss, FuncProto* p) : Collectable(ss), proto(OT_FUNCPROTO, p) {}
  void markChildren(Marker& m) override {
    for (const Value& v : outers) m.mark(v);
    for (const Value& v : defaults) m.mark(v);
    m.mark(env);
  }
  void clearReferences() override {
    std::vector<Value>().swap(outers);
    std::vector<Value>().swap(defaults);
    env.setNull();
  }
  SQObjectType objectType() const override { return OT_CLOSURE; }
  FuncProto* fp() const { return proto.proto(); }

  Value proto;
  std::vector<Value> outers;
  std::vector<Value> defaults;
  Value env;  // weak reference set by bindenv, else null
};

class NativeClosure : public Collectable {
 public:
  NativeClosure(SharedState* ss, SQFUNCTION f) : Collectable(ss), fn(f) {}
  void markChildren(Marker& m) override {
    for (const Value& v : outers) m.mark(v);
    m.mark(env);
  }
  void clearReferences() override {
    std::vector<Value>().swap(outers);
    env.setNull();
  }
  SQObjectType objectType() const override { return OT_NATIVECLOSURE; }

  SQFUNCTION fn;
  std::vector<Value> outers;
  SQInteger nparamscheck = 0;
  std::vector<SQInteger> typecheck;
  Value name;
  Value env;
};

std::string disassemble(const FuncProto* p);

}  // namespace sq
