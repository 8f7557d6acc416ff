// Reads a script file for the compiler one character at a time, choosing the
// decoding from the file's first bytes: UTF-16 little or big endian, UTF-8
// with its mark, or plain 8-bit bytes.
#pragma once

#include "squirrel.h"

#include <cstdio>

namespace sqstd {

class SourceReader {
 public:
  enum class Encoding { Bytes, Utf16LittleEndian, Utf16BigEndian, Utf8 };

  explicit SourceReader(std::FILE* file) : file_(file) {}

  // Reads the mark and positions the file after it; returns the error text
  // ("io error", "Unrecognozed ecoding") or nullptr.
  const char* detectEncoding();
  Encoding encoding() const { return encoding_; }
  // Next character (above 0xFF for UTF-8 code points the 8-bit compiler
  // refuses), 0 at the end.
  SQInteger next();
  // The SQLEXREADFUNC for sq_compile; up is a SourceReader*.
  static SQInteger read(SQUserPointer up);

 private:
  int byte() { return std::fgetc(file_); }
  SQInteger nextUtf16(bool littleEndian);
  SQInteger nextUtf8();

  std::FILE* file_;
  Encoding encoding_ = Encoding::Bytes;
};

}  // namespace sqstd
