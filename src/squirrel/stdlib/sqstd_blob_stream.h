// The device of blob instances: a BlobBuffer seen as a stream.
#pragma once

#include "blob_buffer.h"
#include "sqstd_stream.h"

namespace sqstd {

// Every stream operation forwards to the owned BlobBuffer; seek turns the buffer's boolean result
// into 0 or -1.
class BlobStream final : public StreamDevice {
 public:
  explicit BlobStream(SQInteger size) : buffer_(size) {}
  // Used by blob cloning to give the clone its own copy of the original's bytes.
  explicit BlobStream(const BlobBuffer& buffer) : buffer_(buffer) {}

  BlobBuffer& buffer() { return buffer_; }

  bool isValid() const override { return true; }
  SQInteger read(void* buffer, SQInteger size) override { return buffer_.read(buffer, size); }
  SQInteger write(const void* buffer, SQInteger size) override { return buffer_.write(buffer, size); }
  SQInteger seek(SQInteger offset, SeekOrigin origin) override { return buffer_.seek(offset, origin) ? 0 : -1; }
  SQInteger tell() override { return buffer_.tell(); }
  SQInteger len() override { return buffer_.len(); }
  bool eos() override { return buffer_.eos(); }
  // Reports success without touching the buffer.
  bool flush() override { return true; }

 private:
  BlobBuffer buffer_;
};

}  // namespace sqstd
