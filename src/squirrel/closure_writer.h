// Serializes a compiled function and all its nested functions to a stream.
#pragma once

#include <cstdint>
#include <string>

#include "function.h"

namespace sq {

// Raised by the closure writer and reader; the embedding API reports the
// message as the error of a failed call.
struct ClosureStreamError {
  std::string message;
};

class ClosureWriter {
 public:
  ClosureWriter(SQWRITEFUNC write, SQUserPointer up) : write_(write), up_(up) {}
  // Writes the stream tag, the format mark and the function tree.
  void writeStream(const FuncProto& proto);

 private:
  void writeProto(const FuncProto& p);
  void writeHeader(const FuncProto& p);
  void writeLiteral(const Value& v);
  void writeLocal(const LocalVarInfo& local);
  void writeInstruction(const Instr& in);
  void writeStringList(const std::vector<Value>& names);
  void writeName(const Value& name);
  void writeString(const Value& s);
  void writeCount(size_t n);
  void writeU8(uint8_t b) { writeBytes(&b, 1); }
  void writeU16(uint16_t n);
  void writeU32(uint32_t n);
  void writeBytes(const void* data, size_t size);

  SQWRITEFUNC write_;
  SQUserPointer up_;
};

}  // namespace sq
