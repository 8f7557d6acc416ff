// Rebuilds a function tree from a compiled-closure stream. Every count, index,
// size and instruction is checked before use, so truncated, corrupted or
// hostile streams end in a ClosureStreamError instead of a broken function.
#pragma once

#include <cstdint>

#include "closure_writer.h"

namespace sq {

class SharedState;

class ClosureReader {
 public:
  ClosureReader(SharedState* ss, SQREADFUNC read, SQUserPointer up) : ss_(ss), read_(read), up_(up) {}
  // Reads the tag, the format mark and the function tree; returns the main
  // function's prototype.
  Value readStream();

 private:
  Value readProto(int nesting);
  void readHeader(FuncProto& p);
  void readLiterals(FuncProto& p);
  Value readLiteral();
  void readLocals(FuncProto& p);
  void readLines(FuncProto& p);
  void readChildren(FuncProto& p, int nesting);
  void readCode(FuncProto& p);
  void readStringList(std::vector<Value>& out);
  Value readName();
  Value readString();
  uint32_t readCount(uint32_t limit);
  uint8_t readU8();
  uint16_t readU16();
  uint32_t readU32();
  void readBytes(void* dest, size_t size);
  bool fill(void* dest, size_t size);

  SharedState* ss_;
  SQREADFUNC read_;
  SQUserPointer up_;
  long long verifyBudget_ = 0;
};

}  // namespace sq
