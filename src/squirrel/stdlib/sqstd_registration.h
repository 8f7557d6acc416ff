// Shared steps of the libraries' registration, on the public API only.
#pragma once

#include "squirrel.h"

#include <span>
#include <string_view>

namespace sqstd {

// Slots can only be added to a table or a class; anything else would leave
// the pushed keys and values behind.
bool hasSlotContainerOnTop(HSQUIRRELVM v);

// Adds each function as a named native closure with its parameter check to
// the table or class on top of the stack.
void registerFunctions(HSQUIRRELVM v, std::span<const SQRegFunction> functions);

// Sets key = the value on top of the stack in the table or class just below
// it, popping the value.
void setSlot(HSQUIRRELVM v, const SQChar* key);

// Pushes registry[name], or returns false pushing nothing.
bool pushRegistryValue(HSQUIRRELVM v, const SQChar* name);

// registry[name] = the value on top of the stack (left on the stack).
void storeInRegistry(HSQUIRRELVM v, const SQChar* name);

// Gives the instance at stack position 1 (a constructor's this) the host
// pointer p with its release hook, releasing the pointer it had before. The
// instance must carry typetag, so that a constructor called on a foreign
// instance cannot release that instance's pointer with the wrong hook;
// otherwise returns false with the error set and takes nothing.
bool attachInstancePointer(HSQUIRRELVM v, SQUserPointer typetag, SQUserPointer p, SQRELEASEHOOK hook);

// Argument readers for natives whose parameter check has already vetted the
// type: a string with its full length, numbers converted as the VM does.
std::string_view stringArgument(HSQUIRRELVM v, SQInteger idx);
SQInteger integerArgument(HSQUIRRELVM v, SQInteger idx);
SQFloat floatArgument(HSQUIRRELVM v, SQInteger idx);

// Runs body, turning a C++ exception into a script error so that none
// crosses into the VM.
template <typename Body>
SQInteger nativeGuard(HSQUIRRELVM v, Body&& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    return sq_throwerror(v, e.what());
  }
}

}  // namespace sqstd
