/*
 * Implements the stream base class. Its methods reach a StreamDevice through the instance pointer
 * and check it with getStream, so the same natives serve blob, file and other derived classes.
 * pushStreamClass builds the base class once per VM and caches it in the registry.
 * declareStreamClass derives a class from it, caches that class too, and adds it and its global
 * functions to the caller's table. attachStreamDevice and releaseStreamDevice give each instance
 * ownership of its device.
 */
#include "sqstd_stream.h"

#include "sqstd_blob.h"
#include "sqstd_registration.h"
#include "stream_number.h"

#include <algorithm>
#include <array>

namespace sqstd {

namespace {

constexpr const SQChar* kStreamRegistryName = "std_stream";

bool getStream(HSQUIRRELVM v, StreamDevice*& out) {
  SQUserPointer p = nullptr;
  if (SQ_FAILED(sq_getinstanceup(v, 1, &p, kStreamTypeTag))) return false;
  out = static_cast<StreamDevice*>(p);
  if (!out || !out->isValid()) {
    sq_throwerror(v, "the stream is invalid");
    return false;
  }
  return true;
}

SQInteger streamReadBlob(HSQUIRRELVM v) {
  StreamDevice* s;
  if (!getStream(v, s)) return SQ_ERROR;
  // The requested size is clamped to 0..len(). Asking for 100 bytes of a 40-byte stream makes a
  // 40-byte blob, and a negative size makes an empty blob, which then fails below with nothing
  // read.
  SQInteger size = std::clamp(integerArgument(v, 2), SQInteger{0}, s->len());
  BlobBuffer* blob = pushNewBlob(v, size);
  if (!blob) return SQ_ERROR;
  SQInteger got = size > 0 ? s->read(blob->data(), size) : 0;
  if (got <= 0) return sq_throwerror(v, "no data left to read");
  // A short read shrinks the blob to the bytes actually read, for example to 12 when only 12 were
  // left after the position.
  blob->resize(got);
  return 1;
}

SQInteger streamReadN(HSQUIRRELVM v) {
  StreamDevice* s;
  if (!getStream(v, s)) return SQ_ERROR;
  auto number = StreamNumber::forCode(integerArgument(v, 2));
  if (!number) return sq_throwerror(v, "invalid format");
  std::array<uint8_t, StreamNumber::kMaxSize> bytes{};
  // A read shorter than the code's size fails, so readn('d') with 5 bytes left raises io error.
  if (s->read(bytes.data(), number->size()) != number->size()) return sq_throwerror(v, "io error");
  if (number->isFloat()) {
    sq_pushfloat(v, number->decodeFloat(bytes.data()));
  } else {
    sq_pushinteger(v, number->decodeInteger(bytes.data()));
  }
  return 1;
}

SQInteger streamWriteN(HSQUIRRELVM v) {
  StreamDevice* s;
  if (!getStream(v, s)) return SQ_ERROR;
  auto number = StreamNumber::forCode(integerArgument(v, 3));
  if (!number) return sq_throwerror(v, "invalid format");
  std::array<uint8_t, StreamNumber::kMaxSize> bytes{};
  if (number->isFloat()) {
    SQFloat f = 0;
    sq_getfloat(v, 2, &f);
    number->encodeFloat(f, bytes.data());
  } else {
    number->encodeInteger(integerArgument(v, 2), bytes.data());
  }
  if (s->write(bytes.data(), number->size()) != number->size()) return sq_throwerror(v, "io error");
  return 0;
}

SQInteger streamWriteBlob(HSQUIRRELVM v) {
  StreamDevice* s;
  if (!getStream(v, s)) return SQ_ERROR;
  BlobBuffer* blob = blobAt(v, 2);
  if (!blob) return sq_throwerror(v, "invalid parameter");
  SQInteger size = blob->len();
  if (size > 0 && s->write(blob->data(), size) != size) return sq_throwerror(v, "io error");
  sq_pushinteger(v, size);
  return 1;
}

SQInteger streamSeek(HSQUIRRELVM v) {
  StreamDevice* s;
  if (!getStream(v, s)) return SQ_ERROR;
  SeekOrigin origin = SeekOrigin::Begin;
  if (sq_gettop(v) > 2) {
    // The origin arrives as a character code such as 'e'; without it the seek is from the
    // beginning.
    switch (integerArgument(v, 3)) {
      case 'b': origin = SeekOrigin::Begin; break;
      case 'c': origin = SeekOrigin::Current; break;
      case 'e': origin = SeekOrigin::End; break;
      default: return sq_throwerror(v, "invalid origin");
    }
  }
  sq_pushinteger(v, s->seek(integerArgument(v, 2), origin));
  return 1;
}

SQInteger streamTell(HSQUIRRELVM v) {
  StreamDevice* s;
  if (!getStream(v, s)) return SQ_ERROR;
  sq_pushinteger(v, s->tell());
  return 1;
}

SQInteger streamLen(HSQUIRRELVM v) {
  StreamDevice* s;
  if (!getStream(v, s)) return SQ_ERROR;
  sq_pushinteger(v, s->len());
  return 1;
}

// eos and flush answer 1 or null.
SQInteger pushOneOrNull(HSQUIRRELVM v, bool one) {
  // Returning 0 pushes nothing, so the script sees null.
  if (!one) return 0;
  sq_pushinteger(v, 1);
  return 1;
}

SQInteger streamEos(HSQUIRRELVM v) {
  StreamDevice* s;
  if (!getStream(v, s)) return SQ_ERROR;
  return pushOneOrNull(v, s->eos());
}

SQInteger streamFlush(HSQUIRRELVM v) {
  StreamDevice* s;
  if (!getStream(v, s)) return SQ_ERROR;
  return pushOneOrNull(v, s->flush());
}

constexpr SQRegFunction kStreamMethods[] = {
    {"readblob", streamReadBlob, 2, "xn"}, {"readn", streamReadN, 2, "xn"},
    {"writen", streamWriteN, 3, "xnn"},    {"writeblob", streamWriteBlob, 2, "xx"},
    {"seek", streamSeek, -2, "xnn"},       {"tell", streamTell, 1, "x"},
    {"len", streamLen, 1, "x"},            {"eos", streamEos, 1, "x"},
    {"flush", streamFlush, 1, "x"},
};

// Pushes the stream class, creating it (and publishing it in the root table)
// the first time.
void pushStreamClass(HSQUIRRELVM v) {
  // Once the class is cached in the registry, later calls only push it.
  if (pushRegistryValue(v, kStreamRegistryName)) return;
  sq_newclass(v, SQFalse);
  sq_settypetag(v, -1, kStreamTypeTag);
  registerFunctions(v, kStreamMethods);
  storeInRegistry(v, kStreamRegistryName);
  sq_pushroottable(v);
  sq_push(v, -2);
  setSlot(v, "stream");
  // Pops the root table, leaving only the stream class pushed.
  sq_poptop(v);
}

}  // namespace

SQInteger releaseStreamDevice(SQUserPointer p, SQInteger) {
  delete static_cast<StreamDevice*>(p);
  return 1;
}

SQInteger attachStreamDevice(HSQUIRRELVM v, SQUserPointer typetag, std::unique_ptr<StreamDevice> device) {
  if (!attachInstancePointer(v, typetag, device.get(), releaseStreamDevice)) return SQ_ERROR;
  device.release();
  return 0;
}

SQRESULT declareStreamClass(HSQUIRRELVM v, const SQChar* registryName, SQUserPointer typetag,
                            const SQChar* className, std::span<const SQRegFunction> methods,
                            std::span<const SQRegFunction> globals) {
  if (sq_gettype(v, -1) != OT_TABLE) return sq_throwerror(v, "table expected");
  SQInteger top = sq_gettop(v);
  pushStreamClass(v);
  // Passing SQTrue derives the new class from the stream class on top, consuming that class.
  sq_newclass(v, SQTrue);
  sq_settypetag(v, -1, typetag);
  registerFunctions(v, methods);
  storeInRegistry(v, registryName);
  sq_push(v, top);
  // The stack becomes table, class, table, class. setSlot pops the last class, and settop drops
  // the rest, so the globals below go into the table the caller passed.
  sq_push(v, -2);
  setSlot(v, className);
  sq_settop(v, top);
  registerFunctions(v, globals);
  return SQ_OK;
}

}  // namespace sqstd
