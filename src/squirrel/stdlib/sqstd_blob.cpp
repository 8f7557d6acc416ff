/*
 * Defines the script class blob, whose instances hold a BlobStream device reached through the
 * instance's user pointer and identified by a type tag. Methods and metamethods fetch the buffer
 * with getBlob, which raises a script error, or blobAt, which returns null silently; _get, _set
 * and _nexti give indexed byte access and iteration. Global functions convert and byte-swap single
 * numbers. The C entry points create a blob by calling the class kept in the registry, and read a
 * blob's data pointer and size.
 */
#include "sqstd_blob.h"

#include "byte_swap.h"
#include "sqstd_blob_stream.h"
#include "sqstd_libraries.h"
#include "sqstd_registration.h"

#include <type_traits>

namespace sqstd {

namespace {

// Passed to sq_getinstanceup so only instances created with this tag are accepted as blobs.
inline const SQUserPointer kBlobTypeTag = reinterpret_cast<SQUserPointer>(0x80000002u);
constexpr const SQChar* kBlobRegistryName = "std_blob";

// Sizes from 0 to kMaxSize inclusive are accepted.
const char* sizeError(SQInteger size) {
  if (size < 0) return "cannot create blob with negative size";
  if (size > BlobBuffer::kMaxSize) return "blob size too large";
  return nullptr;
}

bool getBlob(HSQUIRRELVM v, BlobBuffer*& out) {
  SQUserPointer p = nullptr;
  if (SQ_FAILED(sq_getinstanceup(v, 1, &p, kBlobTypeTag))) return false;
  // An instance whose user pointer is null, such as a clone whose copy failed, is rejected with
  // its own message.
  if (!p) {
    sq_throwerror(v, "the blob is invalid");
    return false;
  }
  // The user pointer is stored as a StreamDevice*; the tag check above is what allows the downcast
  // to BlobStream.
  out = &static_cast<BlobStream*>(static_cast<StreamDevice*>(p))->buffer();
  return true;
}

SQInteger blobConstructor(HSQUIRRELVM v) {
  // The size argument is optional; without it the blob starts empty.
  SQInteger size = sq_gettop(v) > 1 ? integerArgument(v, 2) : 0;
  if (const char* error = sizeError(size)) return sq_throwerror(v, error);
  return nativeGuard(v, [&] { return attachStreamDevice(v, kBlobTypeTag, std::make_unique<BlobStream>(size)); });
}

// A clone starts out sharing the original's device; it gets its own copy.
SQInteger blobCloned(HSQUIRRELVM v) {
  // Cleared first so that if the copy fails the clone holds no pointer to the original's device.
  sq_setinstanceup(v, 1, nullptr);
  BlobBuffer* original = blobAt(v, 2);
  if (!original) return sq_throwerror(v, "invalid type tag");
  return nativeGuard(v, [&] { return attachStreamDevice(v, kBlobTypeTag, std::make_unique<BlobStream>(*original)); });
}

SQInteger blobResize(HSQUIRRELVM v) {
  BlobBuffer* b;
  if (!getBlob(v, b)) return SQ_ERROR;
  SQInteger size = integerArgument(v, 2);
  if (size < 0) return sq_throwerror(v, "negative size");
  if (const char* error = sizeError(size)) return sq_throwerror(v, error);
  return nativeGuard(v, [&] {
    b->resize(size);
    // A native returning 0 gives the script no value.
    return SQInteger{0};
  });
}

SQInteger blobSwap2(HSQUIRRELVM v) {
  BlobBuffer* b;
  if (!getBlob(v, b)) return SQ_ERROR;
  b->swap2();
  return 0;
}

SQInteger blobSwap4(HSQUIRRELVM v) {
  BlobBuffer* b;
  if (!getBlob(v, b)) return SQ_ERROR;
  b->swap4();
  return 0;
}

bool checkedIndex(HSQUIRRELVM v, const BlobBuffer& b, SQInteger& index) {
  index = integerArgument(v, 2);
  // For a 4-byte blob, indices 0 to 3 pass and 4 or -1 raise the error.
  if (index >= 0 && index < b.len()) return true;
  sq_throwerror(v, "index out of range");
  return false;
}

SQInteger blobSet(HSQUIRRELVM v) {
  BlobBuffer* b;
  SQInteger index;
  if (!getBlob(v, b) || !checkedIndex(v, *b, index)) return SQ_ERROR;
  // Only the low 8 bits are stored: 300 becomes 44 and -1 becomes 255.
  b->data()[index] = static_cast<uint8_t>(integerArgument(v, 3));
  // Returns the value as the script passed it, not the truncated byte.
  sq_push(v, 3);
  return 1;
}

SQInteger blobGet(HSQUIRRELVM v) {
  BlobBuffer* b;
  SQInteger index;
  if (!getBlob(v, b) || !checkedIndex(v, *b, index)) return SQ_ERROR;
  sq_pushinteger(v, b->data()[index]);
  return 1;
}

// An empty blob ends the iteration at once (the reference offered index 0).
SQInteger blobNextIndex(HSQUIRRELVM v) {
  BlobBuffer* b;
  if (!getBlob(v, b)) return SQ_ERROR;
  SQInteger next = 0;
  // A null previous index starts the iteration at 0; otherwise it continues one past the previous
  // index.
  if (sq_gettype(v, 2) != OT_NULL) {
    SQInteger previous = 0;
    if (SQ_FAILED(sq_getinteger(v, 2, &previous))) return sq_throwerror(v, "internal error (_nexti) wrong argument type");
    next = previous + 1;
  }
  // For a 3-byte blob, previous 2 gives next 3, and returning no value ends the iteration.
  if (next < 0 || next >= b->len()) return 0;
  sq_pushinteger(v, next);
  return 1;
}

SQInteger blobTypeOf(HSQUIRRELVM v) {
  sq_pushstring(v, "blob", -1);
  return 1;
}

// The free functions map one number to another; the argument and result
// types follow the C++ function's.
template <typename Result, typename Arg>
SQInteger applyNumberFunction(HSQUIRRELVM v, Result (*f)(Arg)) {
  // Whether the argument is read as a float or an integer follows f's parameter type.
  Arg arg;
  if constexpr (std::is_floating_point_v<Arg>) {
    arg = floatArgument(v, 2);
  } else {
    arg = integerArgument(v, 2);
  }
  if constexpr (std::is_floating_point_v<Result>) {
    sq_pushfloat(v, f(arg));
  } else {
    sq_pushinteger(v, f(arg));
  }
  return 1;
}

template <auto F>
SQInteger numberFunction(HSQUIRRELVM v) {
  return applyNumberFunction(v, F);
}

// A constructor param count of -1 makes the size argument optional.
constexpr SQRegFunction kBlobMethods[] = {
    {"constructor", blobConstructor, -1, "xn"}, {"resize", blobResize, 2, "xn"},
    {"swap2", blobSwap2, 1, "x"},               {"swap4", blobSwap4, 1, "x"},
    {"_set", blobSet, 3, "xnn"},                {"_get", blobGet, 2, "xn"},
    {"_nexti", blobNextIndex, 2, "x"},          {"_typeof", blobTypeOf, 1, "x"},
    {"_cloned", blobCloned, 2, "xx"},
};

constexpr SQRegFunction kBlobGlobals[] = {
    {"casti2f", numberFunction<sqstd::castI2F>, 2, ".n"}, {"castf2i", numberFunction<sqstd::castF2I>, 2, ".n"},
    {"swap2", numberFunction<sqstd::swap2>, 2, ".n"},     {"swap4", numberFunction<sqstd::swap4>, 2, ".n"},
    {"swapfloat", numberFunction<sqstd::swapFloat>, 2, ".n"},
};

}  // namespace

BlobBuffer* blobAt(HSQUIRRELVM v, SQInteger idx) {
  SQUserPointer p = nullptr;
  if (SQ_FAILED(sq_getinstanceup(v, idx, &p, kBlobTypeTag)) || !p) return nullptr;
  return &static_cast<BlobStream*>(static_cast<StreamDevice*>(p))->buffer();
}

BlobBuffer* pushNewBlob(HSQUIRRELVM v, SQInteger size) {
  SQInteger top = sq_gettop(v);
  if (!pushRegistryValue(v, kBlobRegistryName)) {
    sq_throwerror(v, "the blob library is not registered");
    return nullptr;
  }
  sq_pushroottable(v);
  sq_pushinteger(v, size);
  // Calls the registered class with the root table as this and the size, leaving the new instance
  // on top.
  if (SQ_FAILED(sq_call(v, 2, SQTrue, SQFalse))) {
    sq_settop(v, top);
    return nullptr;
  }
  // Removes the class, leaving only the instance above the caller's stack.
  sq_remove(v, -2);
  return blobAt(v, -1);
}

}  // namespace sqstd

SQRESULT sqstd_register_bloblib(HSQUIRRELVM v) {
  return sqstd::declareStreamClass(v, sqstd::kBlobRegistryName, sqstd::kBlobTypeTag, "blob", sqstd::kBlobMethods,
                                   sqstd::kBlobGlobals);
}

// The new instance stays on the stack; the returned pointer is its data.
SQUserPointer sqstd_createblob(HSQUIRRELVM v, SQInteger size) {
  sqstd::BlobBuffer* blob = sqstd::pushNewBlob(v, size);
  return blob ? blob->data() : nullptr;
}

SQRESULT sqstd_getblob(HSQUIRRELVM v, SQInteger idx, SQUserPointer* ptr) {
  sqstd::BlobBuffer* blob = sqstd::blobAt(v, idx);
  if (!blob) return sq_throwerror(v, "invalid type tag");
  *ptr = blob->data();
  return SQ_OK;
}

SQInteger sqstd_getblobsize(HSQUIRRELVM v, SQInteger idx) {
  sqstd::BlobBuffer* blob = sqstd::blobAt(v, idx);
  // -1 marks a value that is not a valid blob.
  return blob ? blob->len() : -1;
}
