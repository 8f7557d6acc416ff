/*
 * Checks BlobBuffer, a growable byte buffer with a read/write cursor, together with StreamNumber,
 * which maps a one-letter code to a byte width and an integer or float encoding. A fixture writes
 * one number per code back to back, and its tests then read, reinterpret and seek within that
 * transcript. Standalone tests cover growth past the end, the size limit, writing from the
 * buffer's own bytes, byte swapping, resizing and code lookup.
 */
#include "blob_buffer.h"
#include "stream_number.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <variant>

using sqstd::BlobBuffer;
using sqstd::SeekOrigin;
using sqstd::StreamNumber;

namespace {

// Formats len() bytes as two-digit lowercase hex separated by single spaces; an empty buffer gives
// an empty string.
std::string hexBytes(const BlobBuffer& b) {
  std::string s;
  char byte[4];
  for (int32_t i = 0; i < b.len(); ++i) {
    std::snprintf(byte, sizeof byte, i > 0 ? " %02x" : "%02x", b.data()[i]);
    s += byte;
  }
  return s;
}

using Number = std::variant<int32_t, float>;

// Encodes through the code's StreamNumber into a kMaxSize stack array, then writes exactly size()
// bytes. The variant must hold float for float codes and int32_t otherwise, or std::get throws.
void writeNumber(BlobBuffer& b, Number value, char code) {
  auto number = StreamNumber::forCode(code);
  ASSERT_TRUE(number.has_value());
  uint8_t bytes[StreamNumber::kMaxSize];
  if (number->isFloat()) {
    number->encodeFloat(std::get<float>(value), bytes);
  } else {
    number->encodeInteger(std::get<int32_t>(value), bytes);
  }
  ASSERT_EQ(b.write(bytes, number->size()), number->size());
}

Number readNumber(BlobBuffer& b, char code) {
  auto number = StreamNumber::forCode(code);
  // Zero-filled so a short read decodes from zeros, while the EXPECT below records the shortfall.
  uint8_t bytes[StreamNumber::kMaxSize] = {};
  EXPECT_EQ(b.read(bytes, number->size()), number->size());
  if (number->isFloat()) return number->decodeFloat(bytes);
  return number->decodeInteger(bytes);
}

struct NumberCase {
  char code;
  Number written;
  Number read;
};

class BlobTranscript : public testing::Test {
 protected:
  void SetUp() override {
    for (const NumberCase& c : kCases) writeNumber(blob, c.written, c.code);
  }

  // The widths add up to 26 bytes: c and b take 1 each, s and w take 2, i, l and f take 4, and d
  // takes 8. 'b' reads 200 back unchanged, and 'd' holds the float widened to 8 bytes.
  static constexpr NumberCase kCases[] = {
      {'c', 0x41, 65},          {'b', 200, 200},         {'s', -2, -2},
      {'w', 0xBEEF, 48879},     {'i', 0x12345678, 305419896}, {'l', -5, -5},
      {'f', 1.5f, 1.5f},        {'d', -0.25f, -0.25f},
  };
  BlobBuffer blob;
};

TEST_F(BlobTranscript, WritesEveryCodeInHostOrder) {
  EXPECT_EQ(blob.len(), 26);
  EXPECT_EQ(blob.tell(), 26);
  EXPECT_TRUE(blob.eos());
  // This is the layout on a little-endian host: 0x12345678 under 'i' appears as 78 56 34 12, and
  // -2 under 's' as fe ff.
  EXPECT_EQ(hexBytes(blob), "41 c8 fe ff ef be 78 56 34 12 fb ff ff ff 00 00 c0 3f 00 00 00 00 00 00 d0 bf");
}

TEST_F(BlobTranscript, ReadsEveryCodeBack) {
  ASSERT_TRUE(blob.seek(0, SeekOrigin::Begin));
  for (const NumberCase& c : kCases) EXPECT_EQ(readNumber(blob, c.code), c.read) << c.code;
  EXPECT_TRUE(blob.eos());
}

TEST_F(BlobTranscript, ReadsBytesAsOtherCodes) {
  ASSERT_TRUE(blob.seek(1, SeekOrigin::Begin));
  // Offset 1 holds c8, which as signed 'c' is 200 - 256 = -56. Offset 4 holds ef be, which as
  // signed 's' is 0xbeef - 65536 = -16657.
  EXPECT_EQ(readNumber(blob, 'c'), Number(-56));
  ASSERT_TRUE(blob.seek(4, SeekOrigin::Begin));
  EXPECT_EQ(readNumber(blob, 's'), Number(-16657));
  // End minus 4 is offset 22, the upper half of the double. Its bytes 00 00 d0 bf read as 'i' give
  // 0xbfd00000, which is -1076887552.
  ASSERT_TRUE(blob.seek(-4, SeekOrigin::End));
  EXPECT_EQ(blob.tell(), 22);
  EXPECT_EQ(readNumber(blob, 'i'), Number(-1076887552));
}

TEST_F(BlobTranscript, SeeksOnlyWithinTheBlob) {
  ASSERT_TRUE(blob.seek(2, SeekOrigin::Begin));
  ASSERT_TRUE(blob.seek(2, SeekOrigin::Current));
  EXPECT_EQ(blob.tell(), 4);
  // Each refused seek leaves the cursor at 4: a target past len, one below 0, one past End, and a
  // large negative offset from Current.
  EXPECT_FALSE(blob.seek(100, SeekOrigin::Begin));
  EXPECT_FALSE(blob.seek(-1, SeekOrigin::Begin));
  EXPECT_FALSE(blob.seek(1, SeekOrigin::End));
  EXPECT_FALSE(blob.seek(INT32_MIN, SeekOrigin::Current));
  EXPECT_EQ(blob.tell(), 4);
  EXPECT_TRUE(blob.seek(0, SeekOrigin::End));
  EXPECT_TRUE(blob.eos());
}

TEST_F(BlobTranscript, ReadsStopAtTheEnd) {
  ASSERT_TRUE(blob.seek(blob.len() - 2, SeekOrigin::Begin));
  uint8_t bytes[10];
  // Only 2 bytes remain, so a 10-byte read returns 2; after that, and for a negative size, it
  // returns 0.
  EXPECT_EQ(blob.read(bytes, 10), 2);
  EXPECT_EQ(blob.read(bytes, 10), 0);
  EXPECT_EQ(blob.read(bytes, -1), 0);
}

TEST(BlobBufferWrite, PastTheEndGrows) {
  // Starts with 2 zero bytes; a write at the end appends rather than overwrites.
  BlobBuffer b(2);
  ASSERT_TRUE(b.seek(2, SeekOrigin::Begin));
  uint8_t seven = 7;
  EXPECT_EQ(b.write(&seven, 1), 1);
  EXPECT_EQ(hexBytes(b), "00 00 07");
}

TEST(BlobBufferWrite, RefusesToPassTheSizeLimit) {
  BlobBuffer b;
  uint8_t byte = 0;
  EXPECT_EQ(b.write(&byte, 0), 0);
  EXPECT_EQ(b.write(&byte, -3), 0);
  EXPECT_EQ(b.len(), 0);
  b.resize(4);
  ASSERT_TRUE(b.seek(4, SeekOrigin::Begin));
  // Another kMaxSize bytes after offset 4 would pass the limit, so nothing is written.
  EXPECT_EQ(b.write(&byte, BlobBuffer::kMaxSize), 0);
}

TEST(BlobBufferWrite, FromItsOwnBytesWhileGrowing) {
  BlobBuffer b(4);
  for (uint8_t i = 0; i < 4; ++i) b.data()[i] = i + 1;
  ASSERT_TRUE(b.seek(2, SeekOrigin::Begin));
  // Source and destination overlap while the buffer grows from 4 to 6 bytes. The expected result
  // shows the original four bytes are copied intact, even though the write reallocates.
  EXPECT_EQ(b.write(b.data(), 4), 4);
  EXPECT_EQ(hexBytes(b), "01 02 01 02 03 04");
}

TEST(BlobBufferSwap, SwapsCompleteUnitsOnly) {
  BlobBuffer b(4);
  writeNumber(b, 0x01020304, 'i');
  // The little-endian write stored 04 03 02 01; swap4 reverses it to 01 02 03 04, and swap2 then
  // swaps each pair.
  b.swap4();
  EXPECT_EQ(hexBytes(b), "01 02 03 04");
  b.swap2();
  EXPECT_EQ(hexBytes(b), "02 01 04 03");
  BlobBuffer odd(3);
  odd.data()[0] = 1;
  odd.data()[1] = 2;
  odd.data()[2] = 3;
  // swap2 leaves a trailing odd byte alone, and a 3-byte blob has no complete 4-byte unit, so
  // swap4 changes nothing.
  odd.swap2();
  EXPECT_EQ(hexBytes(odd), "02 01 03");
  odd.swap4();
  EXPECT_EQ(hexBytes(odd), "02 01 03");
}

TEST(BlobBufferResize, SetsTheLengthBothWays) {
  BlobBuffer b(2);
  b.data()[1] = 9;
  b.resize(8);
  EXPECT_EQ(b.len(), 8);
  // Growing keeps the old bytes and zero-fills the new ones.
  EXPECT_EQ(hexBytes(b), "00 09 00 00 00 00 00 00");
  ASSERT_TRUE(b.seek(0, SeekOrigin::End));
  b.resize(1);
  EXPECT_EQ(b.len(), 1);
  // Shrinking below the cursor pulls tell back to the new length.
  EXPECT_EQ(b.tell(), 1);
}

TEST(StreamNumberCodes, UnknownCodesAreRefused) {
  // 'i' + 256 shares its low byte with 'i', so this checks that lookup uses the whole value.
  for (int32_t code : {int32_t{'q'}, int32_t{'z'}, 0, int32_t{'L'}, 'i' + 256}) EXPECT_FALSE(StreamNumber::forCode(code).has_value()) << code;
}

TEST(StreamNumberCodes, HugeDoublesNarrowToInfinity) {
  auto number = StreamNumber::forCode('d');
  double huge = 1e300;
  uint8_t bytes[8];
  std::memcpy(bytes, &huge, sizeof huge);
  // 'd' narrows to float on decode, so magnitudes beyond float range become infinity with the same
  // sign.
  EXPECT_EQ(number->decodeFloat(bytes), std::numeric_limits<float>::infinity());
  huge = -huge;
  std::memcpy(bytes, &huge, sizeof huge);
  EXPECT_EQ(number->decodeFloat(bytes), -std::numeric_limits<float>::infinity());
}

}  // namespace
