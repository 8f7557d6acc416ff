/*
 * Implements BlobBuffer over a byte vector and a position. Reads stop at the size, writes grow the
 * vector, and seek stays within 0..len().
 */
#include "blob_buffer.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace sqstd {

BlobBuffer::BlobBuffer(int32_t size) : bytes_(static_cast<size_t>(size)) {}

bool BlobBuffer::seek(int32_t offset, SeekOrigin origin) {
  // int64_t keeps base + offset from overflowing, for example with pos_ near 2^30 and offset
  // INT32_MAX.
  int64_t base = origin == SeekOrigin::Begin ? 0 : origin == SeekOrigin::Current ? pos_ : len();
  int64_t target = base + offset;
  if (target < 0 || target > len()) return false;
  pos_ = static_cast<int32_t>(target);
  return true;
}

int32_t BlobBuffer::read(void* dst, int32_t count) {
  // A negative count clamps to 0 and moves nothing.
  int32_t n = std::clamp(count, 0, len() - pos_);
  if (n > 0) std::memcpy(dst, bytes_.data() + pos_, static_cast<size_t>(n));
  pos_ += n;
  return n;
}

int32_t BlobBuffer::write(const void* src, int32_t count) {
  // Written as count > kMaxSize - pos_ so that pos_ + count is never computed past the limit.
  if (count <= 0 || count > kMaxSize - pos_) return 0;
  int32_t end = pos_ + count;
  // The source may be this blob's own bytes, which growing moves.
  const uint8_t* source = static_cast<const uint8_t*>(src);
  std::ptrdiff_t ownOffset = -1;
  if (!bytes_.empty() && source >= bytes_.data() && source < bytes_.data() + bytes_.size()) {
    ownOffset = source - bytes_.data();
  }
  if (end > len()) bytes_.resize(static_cast<size_t>(end));
  // resize may reallocate, so a pointer into the blob itself is recomputed from its offset.
  if (ownOffset >= 0) source = bytes_.data() + ownOffset;
  // memmove because source and destination may overlap inside the same vector.
  std::memmove(bytes_.data() + pos_, source, static_cast<size_t>(count));
  pos_ = end;
  return count;
}

void BlobBuffer::resize(int32_t n) {
  bytes_.resize(static_cast<size_t>(n));
  pos_ = std::min(pos_, n);
}

void BlobBuffer::swap2() {
  // An odd trailing byte is left in place.
  for (size_t i = 0; i + 2 <= bytes_.size(); i += 2) std::swap(bytes_[i], bytes_[i + 1]);
}

void BlobBuffer::swap4() {
  for (size_t i = 0; i + 4 <= bytes_.size(); i += 4) std::reverse(bytes_.begin() + i, bytes_.begin() + i + 4);
}

}  // namespace sqstd
