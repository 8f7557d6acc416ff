// The base library (global functions) and the default delegates of each type.
#pragma once

#include <vector>

#include "vm.h"

namespace sq {

struct NativeReg {
  const char* name;
  SQFUNCTION fn;
  SQInteger nparamscheck;
  const char* typemask;  // null for none
};

bool parseTypeMask(const char* mask, std::vector<SQInteger>& out);
Value makeNative(VM* vm, const NativeReg& reg);
void registerNatives(VM* vm, Table* into, const NativeReg* regs);
void createDefaultDelegates(VM* vm);
void registerBaseLib(VM* vm, const Value& root);

// Helpers shared by the natives.
inline Value* nativeArgs(VM* vm) { return &vm->stack[vm->windowBase()]; }
inline SQInteger nativeArgCount(VM* vm) { return vm->top - vm->windowBase(); }
SQInteger returnValue(VM* vm, Value v);
Value weakRefOf(const Value& v);
Value infosOf(VM* vm, const Value& f);
Value stackInfos(VM* vm, SQInteger level);

}  // namespace sq
