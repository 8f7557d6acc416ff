/*
 * Checks a function prototype's bytecode by abstract interpretation before it can run. One State
 * is kept per instruction: the kinds of known stack slots, an overhang of values whose positions
 * are unknown, and the stack of open try handlers. verify walks a worklist from pc 0. step checks
 * each instruction's operands and stack effect through five opcode groups, and flowTo and merge
 * pass the result to its successors and to the innermost handler, joining states where paths meet.
 * A budget charged per step and per merge bounds the work, so large or looping code ends in
 * rejection.
 */
#include "bytecode_verifier.h"

#include <algorithm>

#include "closure_format.h"

namespace sq {

namespace {

#define SQ_COUNT_OPCODE(name, doc) +1
// Each opcode entry expands to +1, so the count equals the number of opcodes, and isOpcode can
// bound raw values taken from the code.
constexpr int kOpcodeCount = 0 SQ_OPCODES(SQ_COUNT_OPCODE);
#undef SQ_COUNT_OPCODE

constexpr uint8_t kDecrement = 0;  // increment operands hold the step plus one
constexpr uint8_t kIncrement = 2;
// INCLOCAL with b equal to 2 only changes the slot; with 0 or 1 it also pushes a value.
constexpr uint16_t kIncrementPushesNothing = 2;
constexpr unsigned kFusedSlotBits = 8;
// Fused operands keep a slot in their low 8 bits, so the mask is 255.
constexpr uint16_t kFusedSlotMask = (1u << kFusedSlotBits) - 1;
constexpr uint16_t kInvertJumpFlag = 0x8000;  // fused tests that jump when true
constexpr uint16_t kDecrementFlag = 0x4000;   // INCJCMPLI steps down
constexpr int32_t kStoredOpMask = 0xFF;       // ARITHLLTO: operation low, target slot above

bool isOpcode(int64_t op) { return op >= 0 && op < kOpcodeCount; }

bool isArithmetic(int64_t op) {
  if (!isOpcode(op)) return false;
  switch (Op(op)) {
    case Op::ADD: case Op::SUB: case Op::MUL: case Op::DIV: case Op::MOD:
    case Op::BAND: case Op::BOR: case Op::BXOR: case Op::SHL: case Op::SHR: case Op::USHR:
      return true;
    default: return false;
  }
}

bool isComparison(int64_t op) {
  if (!isOpcode(op)) return false;
  switch (Op(op)) {
    case Op::EQ: case Op::NE: case Op::LT: case Op::LE: case Op::GT: case Op::GE: return true;
    default: return false;
  }
}

bool isIncrementStep(uint8_t a) { return a == kDecrement || a == kIncrement; }
bool isFlag(uint16_t f) { return f <= 1; }

bool layoutIsSound(const FuncProto& p) {
  // Parameter 0 is this, so there must be at least one parameter and fewer defaults than
  // parameters. The frame must hold every parameter and stay within kMaxFrameSlots.
  if (p.nparams < 1 || size_t(p.nparams) != p.paramNames.size()) return false;
  if (p.ndefaults < 0 || p.ndefaults >= p.nparams) return false;
  if (p.maxStack < p.nparams || p.maxStack > SQInteger(closure_format::kMaxFrameSlots)) return false;
  if (p.code.empty()) return false;
  SQInteger codeSize = SQInteger(p.code.size());
  for (const LocalVarInfo& lv : p.locals) {
    if (lv.slot < 0 || lv.slot >= p.maxStack) return false;
    if (lv.startPc < 0 || lv.startPc > lv.endPc || lv.endPc > codeSize) return false;
  }
  SQInteger lastPc = 0;
  for (const LineInfo& li : p.lines) {
    // Line entries must be in pc order and within the code. Local ranges may end at code size, one
    // past the last instruction.
    if (li.pc < lastPc || li.pc > codeSize) return false;
    lastPc = li.pc;
  }
  return true;
}

}  // namespace

bool isSoundPrototype(const FuncProto& p, long long& budget) {
  // Layout is checked first, so the verifier can rely on nparams and maxStack being in range and
  // the code being non-empty.
  return layoutIsSound(p) && BytecodeVerifier(p, budget).verify();
}

bool BytecodeVerifier::verify() {
  states_.assign(p_.code.size(), std::nullopt);
  queued_.assign(p_.code.size(), false);
  State entry;
  // Parameters are the first slots, and their kind is unknown.
  entry.slots.assign(size_t(p_.nparams), Kind::Any);
  if (!merge(0, entry)) return false;
  while (!work_.empty()) {
    size_t pc = work_.back();
    work_.pop_back();
    // Cleared before stepping so that a later merge can requeue this pc; the worklist is taken
    // last-in, first-out.
    queued_[pc] = false;
    // The state is passed by value, so step's changes never alter the state recorded at pc.
    if (!step(pc, *states_[pc])) return false;
  }
  return true;
}

// An error raised by the instruction reaches the innermost handler with
// either the state before it or one after it.
bool BytecodeVerifier::step(size_t pc, State s) {
  const Instr& in = p_.code[pc];
  if (!isOpcode(int64_t(in.op)) || !spend(s) || !flowToHandler(s)) return false;
  // Each group accepts only its own opcodes, so an instruction is valid when
  // the one group that knows it accepts it.
  bool fallsThrough = true;
  bool ok = stepStackOp(in, s) || stepLocalOp(in, s) || stepFusedOp(in, s) ||
            stepConstructorOp(in, s) || stepControlOp(pc, in, s, fallsThrough);
  return ok && (!fallsThrough || flowTo(int64_t(pc) + 1, s));
}

// Instructions that only pop and push evaluation-stack values.
bool BytecodeVerifier::stepStackOp(const Instr& in, State& s) {
  size_t depth = s.slots.size();
  switch (in.op) {
    case Op::LOADNULL: case Op::LOADBOOL: case Op::LOADFLOAT:
    case Op::GETTHIS: case Op::GETROOT: case Op::VARGC:
      return push(s, Kind::Any);
    // A foreach starts its iterator at zero; the loop only ever advances it.
    case Op::LOADINT: return push(s, in.c == 0 ? Kind::Iterator : Kind::Any);
    case Op::LOADK: return isLiteral(in.c) && push(s, Kind::Any);
    case Op::GETFREE: return in.c >= 0 && size_t(in.c) < p_.freeNames.size() && push(s, Kind::Any);
    case Op::GETNAME: return isStringLiteral(in.c) && push(s, Kind::Any);
    case Op::GETNAMECALLEE: return isStringLiteral(in.c) && push(s, Kind::Any) && push(s, Kind::Any);
    case Op::SETNAME: return isStringLiteral(in.c) && popPush(s, 1, 1);
    case Op::INCNAME:
      return isStringLiteral(in.c) && isIncrementStep(in.a) && isFlag(in.b) && push(s, Kind::Any);
    case Op::GETK: return isLiteral(in.c) && popPush(s, 1, 1);
    case Op::GETMETHODK: return isLiteral(in.c) && popPush(s, 1, 2);
    case Op::GETMETHOD: return popPush(s, 2, 2);
    case Op::SET: case Op::NEWSLOT: return popPush(s, 3, 1);
    case Op::SETPOP: case Op::NEWSLOTPOP: return popPush(s, 3, 0);
    case Op::INCFIELD: return isIncrementStep(in.a) && isFlag(in.b) && popPush(s, 2, 1);
    case Op::GET: case Op::DELETE: case Op::DELEGATE:
    case Op::ADD: case Op::SUB: case Op::MUL: case Op::DIV: case Op::MOD:
    case Op::BAND: case Op::BOR: case Op::BXOR: case Op::SHL: case Op::SHR: case Op::USHR:
    case Op::EQ: case Op::NE: case Op::LT: case Op::LE: case Op::GT: case Op::GE:
    case Op::IN: case Op::INSTANCEOF:
      return popPush(s, 2, 1);
    case Op::NEG: case Op::NOT: case Op::BNOT: case Op::TYPEOF: case Op::CLONE:
    case Op::RESUME: case Op::PARENT: case Op::VARGV:
      return popPush(s, 1, 1);
    case Op::DUP: return depth >= 1 && push(s, topKind(s));
    case Op::DUP2: {
      if (depth < 2) return false;
      // DUP2 repeats the top two values in order. When the lower one's slot is unknown because of
      // an overhang, its copy becomes Any.
      Kind first = kindFromTop(s, 2).value_or(Kind::Any), second = topKind(s);
      return push(s, first) && push(s, second);
    }
    case Op::POP: case Op::YIELD: return pop(s, 1);
    case Op::SETTOP:
      truncate(s, in.b);
      return true;
    // a counts the arguments, this included, and must be at least 1. The callee and its a
    // arguments are popped and one result is pushed, so a = 2 pops 3.
    case Op::CALL: case Op::TAILCALL: return in.a >= 1 && popPush(s, size_t(in.a) + 1, 1);
    default: return false;
  }
}

// Instructions that address the frame's slots directly.
bool BytecodeVerifier::stepLocalOp(const Instr& in, State& s) {
  switch (in.op) {
    // Copying the slot's kind lets Iterator, Table and similar knowledge follow the value onto the
    // stack.
    case Op::GETLOCAL: return isLocal(s, in.c) && push(s, s.slots[size_t(in.c)]);
    case Op::GETLOCALCALLEE: return isLocal(s, in.c) && push(s, s.slots[size_t(in.c)]) && push(s, Kind::Any);
    case Op::GETLOCAL2: {
      // The second slot may be the one the first half has just pushed.
      bool secondIsPushed = in.b == s.slots.size() && s.overhang == 0;
      if (!isLocal(s, in.a) || !(isLocal(s, in.b) || secondIsPushed)) return false;
      Kind first = s.slots[in.a];
      Kind second = secondIsPushed ? first : s.slots[in.b];
      return push(s, first) && push(s, second);
    }
    case Op::MOVELOCAL:
      if (!isLocal(s, in.b) || !isLocal(s, in.c)) return false;
      s.slots[size_t(in.c)] = s.slots[in.b];
      return true;
    case Op::SETLOCAL:
      if (!isLocal(s, in.c)) return false;
      s.slots[size_t(in.c)] = topKind(s);
      return true;
    case Op::SETLOCALPOP:
      // The slot must lie below the popped value, which the pop clears.
      if (!isLocal(s, in.c) || size_t(in.c) + 1 >= s.slots.size()) return false;
      s.slots[size_t(in.c)] = topKind(s);
      return pop(s, 1);
    case Op::INCLOCAL:
      if (!isLocal(s, in.c) || !isIncrementStep(in.a) || in.b > kIncrementPushesNothing) return false;
      // The stepped slot becomes Any, so it no longer counts as an iterator.
      s.slots[size_t(in.c)] = Kind::Any;
      return in.b == kIncrementPushesNothing || push(s, Kind::Any);
    case Op::GETLOCALK: return isLocal(s, in.a) && isStringLiteral(in.c) && push(s, Kind::Any);
    case Op::GETLL: return isLocal(s, in.a) && isLocal(s, in.b) && push(s, Kind::Any);
    case Op::SETLL: return isLocal(s, in.a) && isLocal(s, in.b);
    case Op::SETLLPOP: return isLocal(s, in.a) && isLocal(s, in.b) && pop(s, 1);
    default: return false;
  }
}

// Local-slot arithmetic and comparisons fused by the compiler.
bool BytecodeVerifier::stepFusedOp(const Instr& in, State& s) {
  switch (in.op) {
    case Op::ARITHLL: return isLocal(s, in.a) && isLocal(s, in.b) && isArithmetic(in.c) && push(s, Kind::Any);
    case Op::ARITHLI: return isLocal(s, in.a) && isArithmetic(in.b) && push(s, Kind::Any);
    case Op::ARITHSL: return isLocal(s, in.a) && isArithmetic(in.c) && popPush(s, 1, 1);
    case Op::ARITHSI: return isArithmetic(in.b) && popPush(s, 1, 1);
    case Op::ARITHLLTO: {
      // c holds the target slot above its low 8 bits and the operation in the low byte, so c = (4
      // << 8) | ADD stores into slot 4.
      int64_t target = in.c >> kFusedSlotBits;
      if (!isLocal(s, in.a) || !isLocal(s, in.b) || !isArithmetic(in.c & kStoredOpMask) || !isLocal(s, target)) {
        return false;
      }
      s.slots[size_t(target)] = Kind::Any;
      return true;
    }
    case Op::CMPLL: return isLocal(s, in.a) && isLocal(s, in.b) && isComparison(in.c) && push(s, Kind::Any);
    case Op::CMPLI: return isLocal(s, in.a) && isComparison(in.b) && push(s, Kind::Any);
    case Op::JCMPLL:
    case Op::INCJCMPLL:
      // b keeps the second slot in its low byte and the comparison above it; the invert flag is
      // cleared before shifting. The fused test both jumps to c and falls through.
      if (!isLocal(s, in.a) || !isLocal(s, in.b & kFusedSlotMask) ||
          !isComparison((in.b & ~kInvertJumpFlag) >> kFusedSlotBits)) {
        return false;
      }
      // INCJCMPLL also steps slot a, so that slot's kind is dropped.
      if (in.op == Op::INCJCMPLL) s.slots[in.a] = Kind::Any;
      return flowTo(in.c, s);
    default: return false;
  }
}

// Literal constructors and the instructions that fill them.
bool BytecodeVerifier::stepConstructorOp(const Instr& in, State& s) {
  int64_t codeSize = int64_t(p_.code.size());
  switch (in.op) {
    case Op::NEWTABLE: return in.c >= 0 && in.c <= codeSize && push(s, Kind::Table);
    case Op::NEWARRAY: return in.c >= 0 && in.c <= codeSize && push(s, Kind::Array);
    // The array must be second from the top with its slot known. Only the appended value is
    // popped, which keeps the array for further fills.
    case Op::APPEND: return kindFromTop(s, 2) == Kind::Array && pop(s, 1);
    // The table likewise sits under a key and a value, and both are popped.
    case Op::TABLESLOT: return kindFromTop(s, 3) == Kind::Table && pop(s, 2);
    // a and b flag whether a base and attributes sit on the stack; those are popped and the class
    // is pushed.
    case Op::NEWCLASS: return isFlag(in.a) && isFlag(in.b) && pop(s, size_t(in.a) + in.b) && push(s, Kind::Class);
    case Op::CLASSMEMBER: {
      // The operands are the class, key and value, plus attributes when b is 1; all but the class
      // are popped.
      size_t operands = 3 + size_t(in.b);
      return isFlag(in.a) && isFlag(in.b) && kindFromTop(s, operands) == Kind::Class && pop(s, operands - 1);
    }
    case Op::CLOSURE: {
      if (in.c < 0 || size_t(in.c) >= p_.children.size()) return false;
      const FuncProto& child = *p_.children[size_t(in.c)].proto();
      // The new closure takes its free variables and default values from the stack, so 2 free
      // names and 1 default pop 3.
      return popPush(s, child.freeNames.size() + size_t(child.ndefaults), 1);
    }
    default: return false;
  }
}

bool BytecodeVerifier::stepControlOp(size_t pc, const Instr& in, State& s, bool& fallsThrough) {
  size_t depth = s.slots.size();
  switch (in.op) {
    case Op::JMP:
      fallsThrough = false;
      // The target's depth comes from b; on this path nothing follows a JMP.
      truncate(s, in.b);
      return flowTo(in.c, s);
    case Op::JCMPLI:
      fallsThrough = false;
      // The invert flag is cleared before the comparison is checked.
      return isLocal(s, in.a) && isComparison(in.b & ~kInvertJumpFlag) && jumpsThroughNextWord(pc, s);
    case Op::INCJCMPLI:
      fallsThrough = false;
      if (!isLocal(s, in.a) || !isComparison(in.b & ~(kInvertJumpFlag | kDecrementFlag))) return false;
      s.slots[in.a] = Kind::Any;
      return jumpsThroughNextWord(pc, s);
    case Op::JZ: case Op::JNZ: return pop(s, 1) && flowTo(in.c, s);
    case Op::JLT: case Op::JLE: case Op::JGT: case Op::JGE: case Op::JEQ: case Op::JNE:
      return isFlag(in.a) && pop(s, 2) && flowTo(in.c, s);
    // The tested value stays on the jump path and is popped only on the fall-through path; the
    // target must lie ahead.
    case Op::JZKEEP: case Op::JNZKEEP: return depth >= 1 && isForward(pc, in.c) && flowTo(in.c, s) && pop(s, 1);
    case Op::FOREACH: case Op::FOREACHLOOP: {
      // FOREACHLOOP first cuts back to depth b, while FOREACH must jump forward to its loop end.
      if (in.op == Op::FOREACHLOOP) truncate(s, in.b);
      else if (!isForward(pc, in.c)) return false;
      size_t first = in.a;
      // The four slots from a end with the iterator, which must still have the Iterator kind that
      // LOADINT 0 gave it; the middle two become Any.
      if (first + 3 >= s.slots.size() || s.slots[first + 3] != Kind::Iterator) return false;
      s.slots[first + 1] = Kind::Any;
      s.slots[first + 2] = Kind::Any;
      return flowTo(in.c, s);
    }
    case Op::PUSHTRAP:
      // The saved depth must not exceed the current one and must leave a frame slot for the error
      // value. The handler must lie ahead, inside the code.
      if (in.b > depth || SQInteger(in.b) >= p_.maxStack || !isForward(pc, in.c) || size_t(in.c) >= p_.code.size()) {
        return false;
      }
      s.traps.push_back(Trap{in.c, in.b});
      return true;
    case Op::POPTRAP:
      if (s.traps.empty()) return false;
      s.traps.pop_back();
      return true;
    case Op::RETURN: case Op::THROW:
      fallsThrough = false;
      return depth >= 1;
    case Op::RETURNNULL:
      fallsThrough = false;
      // RETURNNULL needs room for the null it returns, with the overhang counted.
      return SQInteger(depth + s.overhang) < p_.maxStack;
    default: return false;
  }
}

// Tests against an integer keep their target in the next word, a JMP that
// the test skips when it does not jump.
bool BytecodeVerifier::jumpsThroughNextWord(size_t pc, const State& s) {
  if (pc + 1 >= p_.code.size() || p_.code[pc + 1].op != Op::JMP) return false;
  // The JMP's target and the word after the JMP are both successors; the test itself never falls
  // into the JMP.
  return flowTo(p_.code[pc + 1].c, s) && flowTo(int64_t(pc) + 2, s);
}

bool BytecodeVerifier::flowTo(int64_t target, const State& s) {
  // Every edge also feeds the innermost handler, so errors raised on the way are covered as well.
  if (target < 0 || size_t(target) >= p_.code.size()) return false;
  return flowToHandler(s) && merge(size_t(target), s);
}

// The handler of the innermost try runs with the stack cut back to the depth
// saved by PUSHTRAP plus the error value.
bool BytecodeVerifier::flowToHandler(const State& s) {
  if (s.traps.empty()) return true;
  const Trap& t = s.traps.back();
  State h;
  // Known kinds below the saved depth are kept, and Any pads up to it plus one slot for the error.
  // With sp 3 and 5 known slots, three are kept and one Any is added; with only 2 known, two Any
  // values follow.
  h.slots.assign(s.slots.begin(), s.slots.begin() + std::min<ptrdiff_t>(t.sp, ptrdiff_t(s.slots.size())));
  h.slots.resize(size_t(t.sp) + 1, Kind::Any);
  // The handler runs outside its own try, so that trap is dropped.
  h.traps.assign(s.traps.begin(), s.traps.end() - 1);
  return merge(size_t(t.handler), h);
}

// Paths that meet must agree on their handlers; their depth ranges are
// joined and slot knowledge that differs is dropped. A target whose state
// widened is examined again.
bool BytecodeVerifier::merge(size_t pc, const State& s) {
  if (!spend(s)) return false;
  std::optional<State>& known = states_[pc];
  bool changed = false;
  if (!known) {
    known = s;
    changed = true;
  } else {
    if (known->traps != s.traps) return false;
    // Example: 4 known slots with no overhang meeting 3 slots with overhang 2 give highest 5, so
    // the slots are cut to 3 and the overhang becomes 2. The overhang never shrinks here.
    size_t highest = std::max(known->slots.size() + known->overhang, s.slots.size() + s.overhang);
    if (s.slots.size() < known->slots.size()) {
      known->slots.resize(s.slots.size());
      changed = true;
    }
    for (size_t i = 0; i < known->slots.size(); i++) {
      // Kinds that differ become Any. States only ever widen, which together with the budget
      // bounds the number of revisits.
      if (known->slots[i] != s.slots[i] && known->slots[i] != Kind::Any) {
        known->slots[i] = Kind::Any;
        changed = true;
      }
    }
    size_t overhang = highest - known->slots.size();
    changed = changed || overhang != known->overhang;
    known->overhang = overhang;
  }
  if (changed && !queued_[pc]) {
    queued_[pc] = true;
    work_.push_back(pc);
  }
  return true;
}

bool BytecodeVerifier::spend(const State& s) {
  // Larger states cost more: a step at 4 slots and 1 trap spends 6.
  budget_ -= 1 + (long long)(s.slots.size() + s.traps.size());
  return budget_ >= 0;
}

bool BytecodeVerifier::pop(State& s, size_t n) const {
  if (s.slots.size() < n) return false;
  s.slots.resize(s.slots.size() - n);
  return true;
}

// A value pushed above an overhang lands at an unknown slot.
bool BytecodeVerifier::push(State& s, Kind k) const {
  // The limit also counts overhang values, since they still occupy frame slots.
  if (SQInteger(s.slots.size() + s.overhang) >= p_.maxStack) return false;
  if (s.overhang > 0) {
    s.overhang++;
  } else {
    s.slots.push_back(k);
  }
  return true;
}

// Jumps and scope ends cut the stack back to a fixed depth.
void BytecodeVerifier::truncate(State& s, size_t depth) {
  if (depth <= s.slots.size()) {
    s.slots.resize(depth);
    s.overhang = 0;
  } else {
    // With 3 known slots, an overhang of 4 and depth 5, the overhang becomes 2; it never grows
    // here.
    s.overhang = std::min(s.overhang, depth - s.slots.size());
  }
}

// The kind of the n-th value from the top, when its slot is known.
std::optional<BytecodeVerifier::Kind> BytecodeVerifier::kindFromTop(const State& s, size_t n) {
  // With an overhang the top's position is unknown, so callers that compare the result with a kind
  // reject the instruction.
  if (s.overhang > 0 || s.slots.size() < n) return std::nullopt;
  return s.slots[s.slots.size() - n];
}

bool BytecodeVerifier::popPush(State& s, size_t pops, size_t pushes) const {
  if (!pop(s, pops)) return false;
  for (size_t i = 0; i < pushes; i++) {
    if (!push(s, Kind::Any)) return false;
  }
  return true;
}

bool BytecodeVerifier::isStringLiteral(int64_t idx) const {
  // The literal is indexed only after isLiteral accepts idx.
  return isLiteral(idx) && p_.literals[size_t(idx)].type == OT_STRING;
}

}  // namespace sq
