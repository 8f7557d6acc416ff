// Blob access for the stream methods (readblob, writeblob).
#pragma once

#include "blob_buffer.h"
#include "squirrel.h"

namespace sqstd {

// Pushes a new blob of `size` bytes; returns its buffer, or nullptr with the
// error set and nothing pushed.
BlobBuffer* pushNewBlob(HSQUIRRELVM v, SQInteger size);
// The buffer of the blob at idx, or nullptr if it is not a (valid) blob.
BlobBuffer* blobAt(HSQUIRRELVM v, SQInteger idx);

}  // namespace sqstd
