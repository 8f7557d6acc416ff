#include "source_reader.h"

namespace sqstd {

namespace {

constexpr int kContinuationMask = 0xC0;
constexpr int kContinuationBits = 0x80;

// Extra bytes after a UTF-8 lead byte: 110xxxxx one, 1110xxxx two, 1111xxxx three.
int continuationCount(int lead) {
  if ((lead & 0xF0) == 0xF0) return 3;
  if ((lead & 0xE0) == 0xE0) return 2;
  return 1;
}

}  // namespace

const char* SourceReader::detectEncoding() {
  int first = byte();
  int second = first == EOF ? EOF : byte();
  if (first == 0xFF && second == 0xFE) {
    encoding_ = Encoding::Utf16LittleEndian;
  } else if (first == 0xFE && second == 0xFF) {
    encoding_ = Encoding::Utf16BigEndian;
  } else if (first == 0xEF && second == 0xBB) {
    int third = byte();
    if (third == EOF) return "io error";
    if (third != 0xBF) return "Unrecognozed ecoding";
    encoding_ = Encoding::Utf8;
  } else {
    std::rewind(file_);
    encoding_ = Encoding::Bytes;
  }
  return nullptr;
}

SQInteger SourceReader::next() {
  switch (encoding_) {
    case Encoding::Utf16LittleEndian: return nextUtf16(true);
    case Encoding::Utf16BigEndian: return nextUtf16(false);
    case Encoding::Utf8: return nextUtf8();
    case Encoding::Bytes: break;
  }
  int c = byte();
  return c == EOF ? 0 : c;
}

// The 8-bit build keeps the low byte of each UTF-16 unit.
SQInteger SourceReader::nextUtf16(bool littleEndian) {
  int first = byte();
  int second = first == EOF ? EOF : byte();
  if (second == EOF) return 0;
  return littleEndian ? first : second;
}

// A stray continuation byte where a character should start ends the input.
SQInteger SourceReader::nextUtf8() {
  int lead = byte();
  if (lead == EOF || (lead & kContinuationMask) == kContinuationBits) return 0;
  if (lead < 0x80) return lead;
  int extra = continuationCount(lead);
  SQInteger codePoint = lead & (0x3F >> extra);
  for (int i = 0; i < extra; ++i) {
    int c = byte();
    if (c == EOF) return 0;
    codePoint = (codePoint << 6) | (c & 0x3F);
  }
  return codePoint;
}

SQInteger SourceReader::read(SQUserPointer up) { return static_cast<SourceReader*>(up)->next(); }

}  // namespace sqstd
