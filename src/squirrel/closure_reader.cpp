#include "closure_reader.h"

#include <algorithm>
#include <cstring>

#include "bytecode_verifier.h"
#include "closure_format.h"
#include "state.h"

namespace sq {

using namespace closure_format;

namespace {

// This is 2^26 units of verifier work for a whole stream. It is reset by each readStream and
// shared by every prototype in that stream.
constexpr long long kVerifyBudget = 1LL << 26;
// Because the buffer grows chunk by chunk, a stream that claims a 2^26-byte string but ends early
// makes the reader allocate at most one chunk past the bytes that actually arrived.
constexpr size_t kStringChunk = 1u << 16;  // strings grow as their bytes arrive

[[noreturn]] void corrupted() { throw ClosureStreamError{"invalid or corrupted closure stream"}; }

[[noreturn]] void truncated() {
  throw ClosureStreamError{"io error, read function failure, the origin stream could be corrupted/trucated"};
}

}  // namespace

// Reads a stream in this order: two tag bytes, the format mark, then one prototype tree. Numbers
// are read as little-endian, with readU16 and readU32 shifting the bytes together. Every count is
// checked against a limit before anything is allocated. A prototype's header, name lists,
// literals, locals, lines and children are read in turn, then its code, and it is verified before
// its parent is. Any failure throws ClosureStreamError.
Value ClosureReader::readStream() {
  uint8_t tag[2];
  // Failure on the very first read is reported as a plain io error rather than as truncation.
  if (!fill(tag, sizeof tag)) throw ClosureStreamError{"io error"};
  if (tag[0] != kTagByte || tag[1] != kTagByte) throw ClosureStreamError{"invalid stream"};
  if (readU32() != kFormatMark) throw ClosureStreamError{"invalid stream"};
  verifyBudget_ = kVerifyBudget;
  return readProto(0);
}

Value ClosureReader::readProto(int nesting) {
  // The top function is at depth 0; recursion through readChildren stops with an error once the
  // depth exceeds 300.
  if (nesting > kMaxFunctionNesting) corrupted();
  FuncProto* p = new FuncProto();
  Value holder(OT_FUNCPROTO, p);
  readHeader(*p);
  readStringList(p->paramNames);
  readStringList(p->freeNames);
  readLiterals(*p);
  readLocals(*p);
  readLines(*p);
  readChildren(*p, nesting);
  readCode(*p);
  // Children were verified during readChildren, so this check of the parent runs against whatever
  // budget they left.
  if (!isSoundPrototype(*p, verifyBudget_)) corrupted();
  return holder;
}

void ClosureReader::readHeader(FuncProto& p) {
  p.source = readName();
  p.name = readName();
  p.nparams = SQInteger(readCount(kMaxFrameSlots));
  p.ndefaults = SQInteger(readCount(kMaxFrameSlots));
  p.maxStack = SQInteger(readCount(kMaxFrameSlots));
  uint8_t flags = readU8();
  // Any bit outside varargs and generator, such as 4, rejects the stream.
  if (flags & ~kKnownFlags) corrupted();
  p.varargs = (flags & kVarargsFlag) != 0;
  p.generator = (flags & kGeneratorFlag) != 0;
}

void ClosureReader::readLiterals(FuncProto& p) {
  // The count is capped before the loop; a count within the cap but with too little data still
  // fails through truncated.
  for (uint32_t n = readCount(kMaxListLength); n > 0; n--) p.literals.push_back(readLiteral());
}

Value ClosureReader::readLiteral() {
  switch (LiteralKind(readU8())) {
    case LiteralKind::Null: return Value();
    case LiteralKind::Integer: return Value(SQInteger(readU32()));
    case LiteralKind::Float: {
      uint32_t bits = readU32();
      SQFloat f;
      std::memcpy(&f, &bits, sizeof f);
      return Value(f);
    }
    case LiteralKind::Bool: {
      uint8_t b = readU8();
      // Only 0 and 1 are valid booleans.
      if (b > 1) corrupted();
      return Value(b == 1);
    }
    case LiteralKind::String: return readString();
  }
  // A kind byte outside the enum falls out of the switch to here.
  corrupted();
}

void ClosureReader::readLocals(FuncProto& p) {
  for (uint32_t n = readCount(kMaxListLength); n > 0; n--) {
    LocalVarInfo local;
    local.name = readString();
    // These reads only cap the values; isSoundPrototype checks them against the prototype.
    local.slot = SQInteger(readCount(kMaxFrameSlots));
    local.startPc = SQInteger(readCount(kMaxListLength));
    local.endPc = SQInteger(readCount(kMaxListLength));
    p.locals.push_back(std::move(local));
  }
}

void ClosureReader::readLines(FuncProto& p) {
  for (uint32_t n = readCount(kMaxListLength); n > 0; n--) {
    LineInfo li;
    li.pc = SQInteger(readCount(kMaxListLength));
    li.line = SQInteger(readU32());
    p.lines.push_back(li);
  }
}

void ClosureReader::readChildren(FuncProto& p, int nesting) {
  for (uint32_t n = readCount(kMaxListLength); n > 0; n--) p.children.push_back(readProto(nesting + 1));
}

void ClosureReader::readCode(FuncProto& p) {
  for (uint32_t n = readCount(kMaxListLength); n > 0; n--) {
    Instr in;
    // The opcode byte is not checked here; the verifier rejects unknown operations.
    in.op = Op(readU8());
    in.a = readU8();
    in.b = readU16();
    // The 32 bits are taken as a signed operand, so 0xFFFFFFFF becomes -1.
    in.c = int32_t(readU32());
    p.code.push_back(in);
  }
}

void ClosureReader::readStringList(std::vector<Value>& out) {
  for (uint32_t n = readCount(kMaxFrameSlots); n > 0; n--) out.push_back(readString());
}

Value ClosureReader::readName() {
  switch (NameKind(readU8())) {
    case NameKind::Absent: return Value();
    case NameKind::Present: return readString();
  }
  corrupted();
}

Value ClosureReader::readString() {
  uint32_t length = readCount(kMaxStringLength);
  std::string text;
  while (text.size() < length) {
    // For a length of 150000, the chunks are 65536, 65536 and 18928.
    size_t chunk = std::min<size_t>(kStringChunk, length - text.size());
    size_t at = text.size();
    text.resize(at + chunk);
    readBytes(text.data() + at, chunk);
  }
  return ss_->str(text);
}

uint32_t ClosureReader::readCount(uint32_t limit) {
  uint32_t n = readU32();
  if (n > limit) corrupted();
  return n;
}

uint8_t ClosureReader::readU8() {
  uint8_t b;
  readBytes(&b, 1);
  return b;
}

uint16_t ClosureReader::readU16() {
  uint8_t b[2];
  readBytes(b, sizeof b);
  // For example, the bytes 0x34 0x12 give 0x1234.
  return uint16_t(b[0] | (b[1] << 8));
}

uint32_t ClosureReader::readU32() {
  uint8_t b[4];
  readBytes(b, sizeof b);
  return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

void ClosureReader::readBytes(void* dest, size_t size) {
  if (!fill(dest, size)) truncated();
}

// Read functions may deliver fewer bytes than asked for; zero or an error
// before the end means the stream ended early.
bool ClosureReader::fill(void* dest, size_t size) {
  auto* at = static_cast<uint8_t*>(dest);
  while (size > 0) {
    SQInteger got = read_(up_, at, SQInteger(size));
    // Zero, a negative result, or more bytes than were requested all end the stream.
    if (got <= 0 || size_t(got) > size) return false;
    at += got;
    size -= size_t(got);
  }
  return true;
}

}  // namespace sq
