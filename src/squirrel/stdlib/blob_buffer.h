// The in-memory byte stream behind the blob class: a size, a read/write
// position, reads that stop at the size and writes that grow it.
#pragma once

#include <cstdint>
#include <vector>

namespace sqstd {

enum class SeekOrigin { Begin, Current, End };

class BlobBuffer {
 public:
  // Larger blobs are refused rather than risk exhausting memory.
  static constexpr int32_t kMaxSize = 1 << 30;

  // size must be within 0..kMaxSize; the bytes start zeroed.
  explicit BlobBuffer(int32_t size = 0);

  int32_t len() const { return static_cast<int32_t>(bytes_.size()); }
  int32_t tell() const { return pos_; }
  bool eos() const { return pos_ == len(); }
  // The target must lie within 0..len(); otherwise nothing moves.
  bool seek(int32_t offset, SeekOrigin origin);
  // Both return the count of bytes moved; a write that would pass kMaxSize
  // moves nothing.
  int32_t read(void* dst, int32_t count);
  int32_t write(const void* src, int32_t count);
  // Sets the size, zeroing new bytes; the position is clamped to it.
  // n must be within 0..kMaxSize.
  void resize(int32_t n);
  void swap2();
  void swap4();

  uint8_t* data() { return bytes_.data(); }
  const uint8_t* data() const { return bytes_.data(); }

 private:
  std::vector<uint8_t> bytes_;
  int32_t pos_ = 0;
};

}  // namespace sqstd
