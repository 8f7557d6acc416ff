// Embedding API of compiled-closure streams.
#include <cstdio>
#include <exception>

#include "closure_reader.h"
#include "closure_writer.h"
#include "vm.h"

using namespace sq;

namespace {

// The message becomes the VM's lastError, and the call reports SQ_ERROR.
SQRESULT fail(HSQUIRRELVM v, const std::string& message) {
  v->lastError = v->ss()->str(message);
  return SQ_ERROR;
}

// Converts any exception thrown by body into SQ_ERROR. ClosureStreamError is caught first so that
// its own message is kept.
template <typename Body>
SQRESULT guardedStream(HSQUIRRELVM v, Body&& body) {
  try {
    body();
    return SQ_OK;
  } catch (const ClosureStreamError& e) {
    return fail(v, e.message);
  } catch (const std::exception& e) {
    return fail(v, e.what());
  }
}

}  // namespace

SQRESULT sq_writeclosure(HSQUIRRELVM v, SQWRITEFUNC writefunc, SQUserPointer up) {
  if (sq_gettop(v) < 1) return fail(v, "not enough params in the stack");
  const Value& top = v->at(-1);
  if (top.type != OT_CLOSURE) {
    char message[160];
    // %.50s limits the type name so that the message fits in 160 bytes.
    std::snprintf(message, sizeof message, "wrong argument type, expected 'function' got '%.50s'",
                  v->describe(top).c_str());
    return fail(v, message);
  }
  Value closure = top;
  return guardedStream(v, [&] { ClosureWriter(writefunc, up).writeStream(*closure.closure()->fp()); });
}

// The loaded closure gets a null for each free variable and no default
// values: neither is part of the stream.
SQRESULT sq_readclosure(HSQUIRRELVM v, SQREADFUNC readfunc, SQUserPointer up) {
  // Nothing is pushed unless the whole stream has been read and verified.
  return guardedStream(v, [&] {
    Value proto = ClosureReader(v->ss(), readfunc, up).readStream();
    auto* closure = new Closure(v->ss(), proto.proto());
    Value result(OT_CLOSURE, closure);
    closure->outers.resize(proto.proto()->freeNames.size());
    v->push(std::move(result));
  });
}
