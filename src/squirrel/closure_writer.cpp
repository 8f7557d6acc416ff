/*
 * Serializes a function prototype tree into a byte stream through the embedder's write callback.
 * The stream starts with two tag bytes and a format mark. Each prototype follows recursively as
 * its header, parameter and free-variable names, literals, locals, line table, children and
 * finally its code. Every multi-byte number goes out little-endian through writeU16 and writeU32,
 * and every byte passes through writeBytes. writeBytes turns a short write into a
 * ClosureStreamError, so the first failed write abandons the whole stream.
 */
#include "closure_writer.h"

#include <cstring>

#include "closure_format.h"
#include "string.h"

namespace sq {

using namespace closure_format;

void ClosureWriter::writeStream(const FuncProto& proto) {
  writeU8(kTagByte);
  writeU8(kTagByte);
  writeU32(kFormatMark);
  writeProto(proto);
}

void ClosureWriter::writeProto(const FuncProto& p) {
  writeHeader(p);
  writeStringList(p.paramNames);
  writeStringList(p.freeNames);
  writeCount(p.literals.size());
  for (const Value& v : p.literals) writeLiteral(v);
  writeCount(p.locals.size());
  for (const LocalVarInfo& local : p.locals) writeLocal(local);
  writeCount(p.lines.size());
  for (const LineInfo& li : p.lines) {
    writeU32(uint32_t(li.pc));
    writeU32(uint32_t(li.line));
  }
  // Children come before the code so that the reader knows every child's
  // free-variable and default counts when it checks the CLOSURE instructions.
  writeCount(p.children.size());
  // Recursion depth follows the nesting depth of function definitions, and each child is written
  // completely before its parent's code.
  for (const Value& child : p.children) writeProto(*child.proto());
  writeCount(p.code.size());
  for (const Instr& in : p.code) writeInstruction(in);
}

void ClosureWriter::writeHeader(const FuncProto& p) {
  writeName(p.source);
  writeName(p.name);
  writeU32(uint32_t(p.nparams));
  writeU32(uint32_t(p.ndefaults));
  writeU32(uint32_t(p.maxStack));
  // Both booleans share one flag byte, so a varargs generator writes kVarargsFlag |
  // kGeneratorFlag.
  writeU8(uint8_t((p.varargs ? kVarargsFlag : 0) | (p.generator ? kGeneratorFlag : 0)));
}

void ClosureWriter::writeLiteral(const Value& v) {
  switch (v.type) {
    case OT_NULL: writeU8(uint8_t(LiteralKind::Null)); return;
    case OT_INTEGER:
      writeU8(uint8_t(LiteralKind::Integer));
      // Only the low 32 bits are written, for example -1 becomes the bytes FF FF FF FF.
      writeU32(uint32_t(v.i()));
      return;
    case OT_FLOAT: {
      uint32_t bits;
      SQFloat f = v.f();
      // The float's bit pattern, not its value, is copied into an integer so it travels through
      // writeU32 in the same byte order as the other fields.
      std::memcpy(&bits, &f, sizeof bits);
      writeU8(uint8_t(LiteralKind::Float));
      writeU32(bits);
      return;
    }
    case OT_BOOL:
      writeU8(uint8_t(LiteralKind::Bool));
      writeU8(v.i() ? 1 : 0);
      return;
    case OT_STRING:
      writeU8(uint8_t(LiteralKind::String));
      writeString(v);
      return;
    // Only null, integer, float, bool and string literals have an encoding; any other type stops
    // the write with its type name.
    default: throw ClosureStreamError{std::string("cannot serialize a ") + typeName(v.type)};
  }
}

void ClosureWriter::writeLocal(const LocalVarInfo& local) {
  writeString(local.name);
  writeU32(uint32_t(local.slot));
  writeU32(uint32_t(local.startPc));
  writeU32(uint32_t(local.endPc));
}

void ClosureWriter::writeInstruction(const Instr& in) {
  writeU8(uint8_t(in.op));
  writeU8(in.a);
  writeU16(in.b);
  writeU32(uint32_t(in.c));
}

void ClosureWriter::writeStringList(const std::vector<Value>& names) {
  writeCount(names.size());
  for (const Value& name : names) writeString(name);
}

void ClosureWriter::writeName(const Value& name) {
  // Any non-string name, such as a null function name, becomes a single Absent byte, so the reader
  // can tell a missing name from an empty string.
  if (name.type != OT_STRING) {
    writeU8(uint8_t(NameKind::Absent));
    return;
  }
  writeU8(uint8_t(NameKind::Present));
  writeString(name);
}

void ClosureWriter::writeString(const Value& s) {
  // A string is written as its 32-bit length followed by its raw bytes, with no terminator; an
  // empty string writes only the zero count.
  std::string_view text = s.str()->view();
  writeCount(text.size());
  writeBytes(text.data(), text.size());
}

void ClosureWriter::writeCount(size_t n) { writeU32(uint32_t(n)); }

void ClosureWriter::writeU16(uint16_t n) {
  uint8_t bytes[2] = {uint8_t(n), uint8_t(n >> 8)};
  writeBytes(bytes, sizeof bytes);
}

void ClosureWriter::writeU32(uint32_t n) {
  // For example, 0x12345678 is written as the bytes 78 56 34 12.
  uint8_t bytes[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
  writeBytes(bytes, sizeof bytes);
}

void ClosureWriter::writeBytes(const void* data, size_t size) {
  // A zero-length write is skipped, so the callback is never called with size 0 and an empty
  // string cannot fail here.
  if (size == 0) return;
  if (write_(up_, const_cast<void*>(data), SQInteger(size)) != SQInteger(size)) {
    throw ClosureStreamError{"io error (write function failure)"};
  }
}

}  // namespace sq
