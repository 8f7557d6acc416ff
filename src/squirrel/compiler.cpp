// Recursive-descent compiler emitting stack-machine code in one pass.
// Expressions are parsed into an ExpDesc that defers the final load, so the
// same parse serves reads, assignments, compound assignments, calls and
// increments. Invariant: at every statement boundary the evaluation stack
// holds exactly the active locals (stackTop == locals.size() + hidden temps).
#include "compiler.h"

#include <cmath>
#include <cstring>
#include <map>
#include <memory>

#include "state.h"
#include "string.h"

namespace sq {

namespace {

// Slot numbers and argument counts are stored in 8-bit instruction fields, so locals are capped at
// 255. Nest bounds the recursion depth of the parser, and a literal index must fit the 32-bit c
// field.
constexpr SQInteger kMaxLocals = 255;
constexpr int kMaxNesting = 300;
constexpr SQInteger kMaxLiterals = 0x7FFFFFFF;

// Kinds of place a parsed expression can occupy. Value means it is already on the stack. Local
// means idx is its slot and nothing was pushed. Field means object and key are on the stack.
// FieldK means the object is on the stack and idx is the key's literal index. Name means idx is a
// literal name resolved at run time. ReadOnly means the value is already pushed but cannot be
// assigned. Parent means the parent object is pushed. LocalIndex means idx and key are the slots
// of object and key locals, with nothing pushed.
enum class EK { Value, Local, Field, FieldK, Name, ReadOnly, Parent, LocalIndex };

struct ExpDesc {
  EK kind = EK::Value;
  SQInteger idx = 0;
  SQInteger key = 0;  // key slot of LocalIndex
};

bool isArith(Op op) { return op == Op::ADD || op == Op::SUB || op == Op::MUL || op == Op::DIV || op == Op::MOD; }
bool isBitwise(Op op) {
  return op == Op::BAND || op == Op::BOR || op == Op::BXOR || op == Op::SHL || op == Op::SHR || op == Op::USHR;
}
bool isComparison(Op op) {
  return op == Op::LT || op == Op::LE || op == Op::GT || op == Op::GE || op == Op::EQ || op == Op::NE;
}
// Fused instructions keep a slot in the 8-bit a field or shifted into c, so slots above 255 are
// never fused.
constexpr int32_t kMaxFusedSlot = 255;

struct LocalVar {
  Value name;
  SQInteger slot;
  SQInteger startPc;
};

// A loop or switch that break and continue can leave. The jumps are collected while the body
// compiles and patched by popTarget. stackDepth and traps record the state at entry, so an exit
// can cut the stack and pop try handlers back to it.
struct JumpTarget {
  std::vector<SQInteger> breaks;
  std::vector<SQInteger> continues;
  SQInteger stackDepth;
  SQInteger traps;
  bool isLoop;
};

// Compile state of one function. Nested function bodies form a chain through parent. stackTop
// mirrors the run-time stack depth, and the prototype accumulates code, literals and debug info.
struct FuncState {
  explicit FuncState(FuncState* p) : parent(p) {
    proto = new FuncProto();
    holder = Value(OT_FUNCPROTO, proto);
  }
  FuncProto* proto;
  Value holder;
  FuncState* parent;
  std::vector<LocalVar> locals;
  SQInteger stackTop = 0;
  std::vector<JumpTarget*> targets;
  SQInteger traps = 0;
  // The pc of the latest jump target. lastInstr returns null while a label sits at the current pc,
  // because another path also arrives there and the previous instruction must not be rewritten by
  // a peephole fusion.
  SQInteger lastLabel = -1;
  // `&&` jumps whose only target is andLabelPc (they can be threaded to a
  // condition's false exit).
  SQInteger andLabelPc = -1;
  std::vector<SQInteger> andJumps;
  // Deduplicates literals by type and identity: a string is keyed by its object pointer, other
  // values by the low 32 bits of the integer member.
  std::map<std::pair<uint32_t, uintptr_t>, SQInteger> literalIndex;
};

class Compiler {
 public:
  Compiler(SharedState* ss, SQLEXREADFUNC read, SQUserPointer up, const char* source)
      : ss_(ss), lex_(read, up), source_(ss->str(source ? source : "unnamedbuffer")) {}

  // Slot 0 of main is `this`, bound both as a local and as the first parameter, as in every
  // function body.
  FuncProto* compileMain() {
    FuncState main(nullptr);
    fs_ = &main;
    main.proto->name = ss_->str("main");
    main.proto->source = source_;
    adjust(1);
    bindTopAsLocal(ss_->thisName);
    main.proto->paramNames.push_back(ss_->thisName);
    advance();
    while (tok() != TK_EOF) {
      statement();
      // A statement that ended with a closing brace needs no separator.
      if (prevTok_ != '}') endOfStatement();
    }
    finishFunction(lex_.line);
    // Takes a reference for the caller before `main`, whose holder wraps the prototype, goes out
    // of scope.
    main.proto->refs++;
    return main.proto;
  }

  Lexer& lexer() { return lex_; }

 private:
  // ---- tokens ----
  int tok() const { return lex_.token; }
  void advance() {
    prevTok_ = lex_.token;
    prevLine_ = tokLine_;
    lex_.next();
    tokLine_ = lex_.line;
  }
  void expect(int t) {
    if (tok() != t) {
      // Single-character tokens are their own character codes below 256. error does not return, so
      // the second message is built only for named tokens.
      if (t < 256) error(std::string("expected '") + char(t) + "'");
      error("expected '" + Lexer::tokenText(t) + "'");
    }
    advance();
  }
  Value expectIdentifier() {
    if (tok() != TK_IDENTIFIER) error("expected 'IDENTIFIER'");
    Value v = ss_->str(lex_.text);
    advance();
    return v;
  }
  [[noreturn]] void error(const std::string& m) { lex_.error(m); }
  void endOfStatement() {
    if (tok() == ';') {
      advance();
      return;
    }
    // A newline before the current token also ends a statement, which makes semicolons optional.
    if (tok() == '}' || tok() == TK_EOF || lex_.newlineBefore) return;
    error("end of statement expected (; or lf)");
  }

  // Counts parser recursion. The constructor's error throws after the increment, and the
  // destructor still runs during unwinding of enclosing Nests, so depth_ stays balanced on
  // failure.
  struct Nest {
    explicit Nest(Compiler* c) : c_(c) {
      if (++c_->depth_ > kMaxNesting) c_->error("expression too deeply nested");
    }
    ~Nest() { c_->depth_--; }
    Compiler* c_;
  };

  // ---- emission ----
  SQInteger pc() const { return SQInteger(fs_->proto->code.size()); }
  // maxStack keeps the high-water mark of stackTop, which sizes the function's stack frame.
  void adjust(SQInteger delta) {
    fs_->stackTop += delta;
    if (fs_->stackTop > fs_->proto->maxStack) fs_->proto->maxStack = fs_->stackTop;
  }
  // Returns the index of the new instruction so a jump can be patched later.
  SQInteger emit(Op op, SQInteger delta, int32_t c = 0, uint8_t a = 0, uint16_t b = 0) {
    fs_->proto->code.push_back(Instr{op, a, b, c});
    adjust(delta);
    return pc() - 1;
  }
  Instr* lastInstr() {
    if (fs_->proto->code.empty() || fs_->lastLabel == pc()) return nullptr;
    return &fs_->proto->code.back();
  }
  using JumpList = std::vector<SQInteger>;
  void label() {
    fs_->lastLabel = pc();
    // A second label at the remembered `&&` landing point means other jumps arrive there too, so
    // the `&&` jumps can no longer be threaded.
    if (fs_->andLabelPc == pc()) fs_->andLabelPc = -1;
  }
  void patchTo(SQInteger at, SQInteger target) { fs_->proto->code[size_t(at)].c = int32_t(target); }
  void patchHere(SQInteger at) {
    patchTo(at, pc());
    label();
  }
  void patchAll(const JumpList& jumps, SQInteger target) {
    for (SQInteger j : jumps) patchTo(j, target);
  }
  void patchAllHere(const JumpList& jumps) {
    patchAll(jumps, pc());
    label();
  }
  // Lands an `&&` short-circuit jump here, remembering it for threading.
  void andLabel(SQInteger at) {
    patchTo(at, pc());
    // A label already placed at this pc by something other than `&&` makes threading unsafe, so
    // the list is dropped.
    bool otherLabelHere = fs_->lastLabel == pc() && fs_->andLabelPc != pc();
    if (otherLabelHere) {
      fs_->andLabelPc = -1;
      return;
    }
    // Because logicalAnd recurses to the right, `a && b && c` lands its two JZKEEP jumps at the
    // same pc, and both accumulate in andJumps. A landing at a different pc starts a fresh list.
    if (fs_->andLabelPc != pc()) fs_->andJumps.clear();
    fs_->andLabelPc = pc();
    fs_->lastLabel = pc();
    fs_->andJumps.push_back(at);
  }
  // For an instruction that cuts the stack to the current depth itself.
  void dropTrailingStackCut() {
    Instr* last = lastInstr();
    // The JMP carries its target stack depth in b, so a SETTOP just before it is redundant.
    if (last && last->op == Op::SETTOP) fs_->proto->code.pop_back();
  }
  SQInteger jump(SQInteger target = 0) {
    dropTrailingStackCut();
    return emit(Op::JMP, 0, int32_t(target), 0, uint16_t(fs_->stackTop));
  }
  // Rewrites a store that is followed by a pop into its popping form instead of adding a POP. With
  // `x = y` (y in slot 3, x in slot 1), GETLOCAL 3 and SETLOCAL 1 become a single MOVELOCAL b=3
  // c=1. ARITHLL followed by a store becomes ARITHLLTO with the destination slot packed into c
  // above the 8-bit operator.
  void pop() {
    Instr* last = lastInstr();
    if (last && last->op == Op::SETLOCAL) {
      last->op = Op::SETLOCALPOP;
      adjust(-1);
      auto& code = fs_->proto->code;
      // Fusing with the previous instruction is allowed only if no jump lands on the SETLOCAL
      // itself, since such a jump would skip the load it is merged with.
      if (code.size() >= 2 && fs_->lastLabel != pc() - 1) {
        Instr& prev = code[code.size() - 2];
        int32_t dst = last->c;
        if (prev.op == Op::GETLOCAL) {
          Instr move{Op::MOVELOCAL, 0, uint16_t(prev.c), dst};
          code.pop_back();
          code.back() = move;
        } else if (prev.op == Op::ARITHLL && dst <= kMaxFusedSlot) {
          prev.op = Op::ARITHLLTO;
          prev.c = prev.c | (dst << 8);
          code.pop_back();
        }
      }
      return;
    }
    if (last && last->op == Op::SETLL) {
      last->op = Op::SETLLPOP;
      adjust(-1);
      return;
    }
    if (last && (last->op == Op::SET || last->op == Op::NEWSLOT)) {
      last->op = last->op == Op::SET ? Op::SETPOP : Op::NEWSLOTPOP;
      adjust(-1);
      return;
    }
    // b == 2 marks an increment whose result is discarded, so a statement like `i++;` pushes
    // nothing. fuseCountingLoop looks for exactly this form.
    if (last && last->op == Op::INCLOCAL && last->b != 2) {
      last->b = 2;
      adjust(-1);
      return;
    }
    emit(Op::POP, -1);
  }
  // Emits the jumps taken when the condition on top is false: the `&&` jumps
  // landing here become false exits too, and the final test is fused with a
  // comparison. The main jump is the last of the list.
  JumpList jumpIfFalse() {
    JumpList jumps;
    if (fs_->andLabelPc == pc() && fs_->lastLabel == pc()) {
      for (SQInteger j : fs_->andJumps) {
        fs_->proto->code[size_t(j)].op = Op::JZ;
        jumps.push_back(j);
      }
      fs_->andLabelPc = -1;
      fs_->lastLabel = -1;
    }
    jumps.push_back(mainJumpIfFalse());
    return jumps;
  }
  SQInteger mainJumpIfFalse() {
    Instr* last = lastInstr();
    // CMPLL holds the two slots in a and b and the operator in c. JCMPLL moves the operator into
    // the high byte of b, so c is free for the jump target. For example, slots 1 and 2 with LT
    // give b = 2 | (LT << 8).
    if (last && last->op == Op::CMPLL) {
      last->op = Op::JCMPLL;
      last->b = uint16_t(last->b | (uint16_t(last->c) << 8));
      adjust(-1);
      return pc() - 1;
    }
    // c holds the immediate, so JCMPLI cannot also hold a target. The target lives in the JMP
    // emitted right after it, and invertJumpAt treats this pair as one jump.
    if (last && last->op == Op::CMPLI) {
      last->op = Op::JCMPLI;
      adjust(-1);
      return emit(Op::JMP, 0, 0, 0, uint16_t(fs_->stackTop));
    }
    if (last) {
      // POP serves only as a "no fused form" marker here.
      Op fused = Op::POP;
      switch (last->op) {
        case Op::LT: fused = Op::JLT; break;
        case Op::LE: fused = Op::JLE; break;
        case Op::GT: fused = Op::JGT; break;
        case Op::GE: fused = Op::JGE; break;
        case Op::EQ: fused = Op::JEQ; break;
        case Op::NE: fused = Op::JNE; break;
        default: break;
      }
      if (fused != Op::POP) {
        last->op = fused;
        adjust(-1);
        return pc() - 1;
      }
    }
    return emit(Op::JZ, -1);
  }

  // Emits a binary operator, fusing it with operand loads of locals.
  void emitBinary(Op op) {
    // Operands from two locals fuse into one instruction: GETLOCAL2 a, b plus an operator becomes
    // ARITHLL or CMPLL with the operator in c.
    Instr* last = lastInstr();
    if (last && last->op == Op::GETLOCAL2 && (isArith(op) || isBitwise(op) || isComparison(op))) {
      last->op = isComparison(op) ? Op::CMPLL : Op::ARITHLL;
      last->c = int32_t(op);
      adjust(-1);
      return;
    }
    auto& code = fs_->proto->code;
    // A local followed by an integer constant fuses into ARITHLI or CMPLI (a = slot, b = operator,
    // c = constant), for example `i * 2` with i in slot 1 gives ARITHLI 1, MUL, 2. This happens
    // only if no jump lands on the LOADINT. DIV and MOD by a literal 0 stay unfused.
    if (last && last->op == Op::LOADINT && code.size() >= 2 && fs_->lastLabel != pc() - 1 &&
        code[code.size() - 2].op == Op::GETLOCAL && code[code.size() - 2].c <= kMaxFusedSlot &&
        (isArith(op) || isBitwise(op) || isComparison(op)) && !(isArith(op) && op != Op::ADD && op != Op::SUB && op != Op::MUL && last->c == 0)) {
      Instr fused{isComparison(op) ? Op::CMPLI : Op::ARITHLI, uint8_t(code[code.size() - 2].c), uint16_t(op), last->c};
      code.pop_back();
      code.back() = fused;
      adjust(-1);
      return;
    }
    bool divides = op == Op::DIV || op == Op::MOD;
    // With only the constant fusable, the left operand stays on the stack and ARITHSI applies the
    // immediate to it. Division or modulo by a literal zero is left to the generic instruction.
    if (last && last->op == Op::LOADINT && (isArith(op) || isBitwise(op)) && !(divides && last->c == 0)) {
      *last = Instr{Op::ARITHSI, 0, uint16_t(op), last->c};
      adjust(-1);
      return;
    }
    // With only a right-hand local fusable, ARITHSL reads that slot directly, saving the push.
    if (last && last->op == Op::GETLOCAL && last->c <= kMaxFusedSlot && (isArith(op) || isBitwise(op))) {
      *last = Instr{Op::ARITHSL, uint8_t(last->c), 0, int32_t(op)};
      adjust(-1);
      return;
    }
    emit(op, -1);
  }

  SQInteger literal(const Value& v) {
    uintptr_t bits = v.type == OT_STRING ? reinterpret_cast<uintptr_t>(v.str())
                                          : uintptr_t(uint32_t(v.u.nInteger));
    auto key = std::make_pair(uint32_t(v.type), bits);
    auto it = fs_->literalIndex.find(key);
    if (it != fs_->literalIndex.end()) return it->second;
    SQInteger n = SQInteger(fs_->proto->literals.size());
    // Reaching the limit aborts the compile, because literal indexes travel in the 32-bit c field.
    if (n >= kMaxLiterals) error("internal compiler error: too many literals");
    fs_->proto->literals.push_back(v);
    fs_->literalIndex[key] = n;
    return n;
  }
  // Null, integers, bools and floats are encoded inline in the instruction; a float copies its
  // 4-byte pattern into c. Only the remaining values, in practice strings, use the literal table.
  void loadValue(const Value& v) {
    switch (v.type) {
      case OT_NULL: emit(Op::LOADNULL, 1); break;
      case OT_INTEGER: emit(Op::LOADINT, 1, v.i()); break;
      case OT_BOOL: emit(Op::LOADBOOL, 1, 0, uint8_t(v.i() ? 1 : 0)); break;
      case OT_FLOAT: {
        int32_t bits;
        std::memcpy(&bits, &v.u.fFloat, sizeof bits);
        emit(Op::LOADFLOAT, 1, bits);
        break;
      }
      default: emit(Op::LOADK, 1, int32_t(literal(v))); break;
    }
  }

  // ---- scopes and locals ----
  // Reserves the value on top of the stack as a local named `name`.
  void bindTopAsLocal(const Value& name) {
    // startPc is taken after the initializer was emitted, so the initializer's own code is outside
    // the local's debug range.
    fs_->locals.push_back(LocalVar{name, fs_->stackTop - 1, pc()});
    if (SQInteger(fs_->locals.size()) > kMaxLocals) error("internal compiler error: too many locals");
  }
  struct Scope {
    size_t nlocals;
    SQInteger stackTop;
  };
  Scope openScope() { return Scope{fs_->locals.size(), fs_->stackTop}; }
  void closeScope(const Scope& s, bool resetStack = true) {
    // SETTOP is emitted only if the scope grew the stack. finishFunction passes false because its
    // closing RETURNNULL already ended execution.
    if (resetStack && s.stackTop < fs_->stackTop) emit(Op::SETTOP, 0, 0, 0, uint16_t(s.stackTop));
    while (fs_->locals.size() > s.nlocals) {
      LocalVar& lv = fs_->locals.back();
      // Each closed local is recorded with its live pc range for debugging, innermost first.
      fs_->proto->locals.push_back(LocalVarInfo{lv.name, lv.slot, lv.startPc, pc()});
      fs_->locals.pop_back();
    }
    fs_->stackTop = s.stackTop;
  }
  SQInteger findLocal(FuncState* fs, const String* name) {
    // The search runs from the newest local backwards, so an inner declaration shadows an outer
    // one of the same name.
    for (size_t i = fs->locals.size(); i-- > 0;) {
      if (fs->locals[i].name.type == OT_STRING && fs->locals[i].name.str() == name) return fs->locals[i].slot;
    }
    return -1;
  }
  SQInteger findFree(FuncState* fs, const String* name) {
    // Only the names listed in this function's `: (...)` clause are visible as free variables;
    // locals of enclosing functions are not searched.
    const auto& names = fs->proto->freeNames;
    for (size_t i = 0; i < names.size(); i++) {
      if (names[i].str() == name) return SQInteger(i);
    }
    return -1;
  }

  void recordLine(SQInteger line) {
    auto& lines = fs_->proto->lines;
    if (!lines.empty() && lines.back().pc == pc()) {
      lines.back().line = line;
      return;
    }
    if (!lines.empty() && lines.back().line == line) return;
    lines.push_back(LineInfo{pc(), line});
  }

  // ---- expressions ----
  void discharge(ExpDesc& e) {
    switch (e.kind) {
      case EK::Local: emitGetLocal(e.idx); break;
      case EK::LocalIndex: emit(Op::GETLL, 1, 0, uint8_t(e.idx), uint16_t(e.key)); break;
      case EK::Field: emit(Op::GET, -1); break;
      case EK::FieldK: {
        Instr* last = lastInstr();
        // A load of a local followed by a constant-key read fuses into GETLOCALK, with a = slot
        // and c = key literal.
        if (last && last->op == Op::GETLOCAL && last->c < 256) {
          last->op = Op::GETLOCALK;
          last->a = uint8_t(last->c);
          last->c = int32_t(e.idx);
        } else {
          emit(Op::GETK, 0, int32_t(e.idx));
        }
        break;
      }
      case EK::Name: emit(Op::GETNAME, 1, int32_t(e.idx)); break;
      default: break;
    }
    e.kind = EK::Value;
  }
  // Two consecutive local loads merge into GETLOCAL2 (a = first, b = second). localIndexOrField
  // recognizes `t[k]` by this instruction.
  void emitGetLocal(SQInteger slot) {
    Instr* last = lastInstr();
    if (last && last->op == Op::GETLOCAL && last->c <= kMaxFusedSlot && slot <= kMaxFusedSlot) {
      last->op = Op::GETLOCAL2;
      last->a = uint8_t(last->c);
      last->b = uint16_t(slot);
      last->c = 0;
      adjust(1);
      return;
    }
    emit(Op::GETLOCAL, 1, int32_t(slot));
  }
  void fieldKeyToStack(ExpDesc& e) {
    if (e.kind == EK::LocalIndex) {
      emit(Op::GETLOCAL2, 2, 0, uint8_t(e.idx), uint16_t(e.key));
      e.kind = EK::Field;
      return;
    }
    if (e.kind == EK::FieldK) {
      emit(Op::LOADK, 1, int32_t(e.idx));
      e.kind = EK::Field;
    }
  }

  // Only the last expression's value survives; each earlier one is popped before the next is
  // parsed.
  void commaExpression() {
    ExpDesc e = expression();
    discharge(e);
    while (tok() == ',') {
      advance();
      pop();
      e = expression();
      discharge(e);
    }
  }
  void singleExpression() {
    ExpDesc e = expression();
    discharge(e);
  }

  ExpDesc expression() {
    Nest n(this);
    ExpDesc e = logicalOr();
    switch (tok()) {
      case '=': case TK_NEWSLOT: case TK_PLUSEQ: case TK_MINUSEQ: case TK_MULEQ:
      case TK_DIVEQ: case TK_MODEQ:
        // An assignment leaves its assigned value as the expression result, returned as a plain
        // Value.
        assignment(e);
        return ExpDesc{};
      case '?': {
        discharge(e);
        advance();
        JumpList jf = jumpIfFalse();
        singleExpression();
        // Only one branch's value exists at run time, so the true branch's value is removed from
        // the count before the false branch pushes its own.
        SQInteger jend = jump();
        adjust(-1);
        patchAllHere(jf);
        expect(':');
        singleExpression();
        patchHere(jend);
        // The end jump's stack depth is taken from the state after the false branch, which also
        // carries exactly one result.
        fs_->proto->code[size_t(jend)].b = uint16_t(fs_->stackTop);
        return ExpDesc{};
      }
      default: return e;
    }
  }

  static Op arithFor(int t) {
    switch (t) {
      case TK_PLUSEQ: return Op::ADD;
      case TK_MINUSEQ: return Op::SUB;
      case TK_MULEQ: return Op::MUL;
      case TK_DIVEQ: return Op::DIV;
      default: return Op::MOD;
    }
  }

  void assignment(ExpDesc& e) {
    int op = tok();
    if (e.kind == EK::ReadOnly) error("free variables cannot be modified");
    if (e.kind == EK::Parent) error("parent cannot be set");
    if (e.kind == EK::Value) error("can't assign expression");
    advance();
    // `name <- v` on an undeclared name creates the slot in `this`, so `this` and the key are
    // pushed as for a field.
    if (op == TK_NEWSLOT) {
      if (e.kind == EK::Local) error("can't 'create' a local slot");
      if (e.kind == EK::Name) {
        emit(Op::GETTHIS, 1);
        emit(Op::LOADK, 1, int32_t(e.idx));
      }
      fieldKeyToStack(e);
      singleExpression();
      emit(Op::NEWSLOT, -2);
      return;
    }
    if (op == '=') {
      if (e.kind != EK::LocalIndex) fieldKeyToStack(e);
      singleExpression();
      storeTo(e);
      return;
    }
    Op arith = arithFor(op);
    // For compound assignment the target is read once. LocalIndex and locals read through a copy
    // so e still names the store target. Fields duplicate object and key with DUP2, so GET
    // consumes the copies and SET later uses the originals.
    if (e.kind == EK::LocalIndex) {
      ExpDesc copy = e;
      discharge(copy);
    } else if (e.kind == EK::Field || e.kind == EK::FieldK) {
      fieldKeyToStack(e);
      emit(Op::DUP2, 2);
      emit(Op::GET, -1);
    } else {
      ExpDesc copy = e;
      discharge(copy);
    }
    singleExpression();
    emitBinary(arith);
    storeTo(e);
  }
  void storeTo(const ExpDesc& e) {
    switch (e.kind) {
      // SETLOCAL keeps the value on the stack as the expression's result; pop turns it into
      // SETLOCALPOP when the result is unused.
      case EK::Local: emit(Op::SETLOCAL, 0, int32_t(e.idx)); break;
      case EK::LocalIndex: emit(Op::SETLL, 0, 0, uint8_t(e.idx), uint16_t(e.key)); break;
      case EK::Field: emit(Op::SET, -2); break;
      case EK::Name: emit(Op::SETNAME, 0, int32_t(e.idx)); break;
      default: error("can't assign expression");
    }
  }

  ExpDesc logicalOr() {
    ExpDesc e = logicalAnd();
    if (tok() == TK_OR) {
      discharge(e);
      advance();
      // On the true path JNZKEEP jumps with the left value still on the stack; on fallthrough that
      // value is gone and the right operand pushes its own. The -1 counts this, so either path
      // leaves one value.
      SQInteger j = emit(Op::JNZKEEP, -1);
      ExpDesc r = logicalOr();
      discharge(r);
      patchHere(j);
      return ExpDesc{};
    }
    return e;
  }
  ExpDesc logicalAnd() {
    ExpDesc e = inExpression();
    if (tok() == TK_AND) {
      discharge(e);
      advance();
      SQInteger j = emit(Op::JZKEEP, -1);
      ExpDesc r = logicalAnd();
      discharge(r);
      // Landing through andLabel instead of patchHere lets a following condition thread this jump
      // straight to its false exit.
      andLabel(j);
      return ExpDesc{};
    }
    return e;
  }
  ExpDesc inExpression() {
    ExpDesc e = bitOr();
    while (tok() == TK_IN || tok() == TK_INSTANCEOF) {
      Op op = tok() == TK_IN ? Op::IN : Op::INSTANCEOF;
      discharge(e);
      advance();
      ExpDesc r = bitOr();
      discharge(r);
      emit(op, -1);
      e = ExpDesc{};
    }
    return e;
  }
  // Parses one left-associative precedence level, calling the next higher level for operands. `a -
  // b - c` loops twice and emits SUB after each right operand.
  template <typename Next>
  ExpDesc binaryLevel(Next next, std::initializer_list<std::pair<int, Op>> ops) {
    ExpDesc e = (this->*next)();
    for (;;) {
      Op op = Op::POP;
      for (auto& [t, o] : ops) {
        if (tok() == t) op = o;
      }
      if (op == Op::POP) return e;
      discharge(e);
      advance();
      ExpDesc r = (this->*next)();
      discharge(r);
      emitBinary(op);
      e = ExpDesc{};
    }
  }
  ExpDesc bitOr() { return binaryLevel(&Compiler::bitXor, {{'|', Op::BOR}}); }
  ExpDesc bitXor() { return binaryLevel(&Compiler::bitAnd, {{'^', Op::BXOR}}); }
  ExpDesc bitAnd() { return binaryLevel(&Compiler::comparison, {{'&', Op::BAND}}); }
  ExpDesc comparison() {
    return binaryLevel(&Compiler::shift, {{TK_EQ, Op::EQ}, {TK_NE, Op::NE}, {'<', Op::LT},
                                           {TK_LE, Op::LE}, {'>', Op::GT}, {TK_GE, Op::GE}});
  }
  ExpDesc shift() {
    return binaryLevel(&Compiler::additive,
                       {{TK_SHIFTL, Op::SHL}, {TK_SHIFTR, Op::SHR}, {TK_USHIFTR, Op::USHR}});
  }
  ExpDesc additive() { return binaryLevel(&Compiler::multiplicative, {{'+', Op::ADD}, {'-', Op::SUB}}); }
  ExpDesc multiplicative() {
    return binaryLevel(&Compiler::unary, {{'*', Op::MUL}, {'/', Op::DIV}, {'%', Op::MOD}});
  }

  // Prefix operators recurse into unary, so `- - x` and `!typeof x` nest, each level counted by
  // Nest.
  ExpDesc unary() {
    Nest n(this);
    Op op;
    switch (tok()) {
      case '-': op = Op::NEG; break;
      case '!': op = Op::NOT; break;
      case '~': op = Op::BNOT; break;
      case TK_TYPEOF: op = Op::TYPEOF; break;
      case TK_RESUME: op = Op::RESUME; break;
      case TK_CLONE: op = Op::CLONE; break;
      case TK_DELETE: {
        advance();
        ExpDesc e = unary();
        if (e.kind == EK::Local) error("cannot delete a local");
        if (e.kind != EK::Field && e.kind != EK::FieldK && e.kind != EK::LocalIndex) {
          error("can't delete an expression");
        }
        fieldKeyToStack(e);
        emit(Op::DELETE, -1);
        return ExpDesc{};
      }
      case TK_PLUSPLUS:
      case TK_MINUSMINUS: {
        // The delta encoding is 2 for ++ and 0 for --. The prefix form passes pushOld 0 and the
        // postfix form passes 1.
        uint8_t delta = tok() == TK_PLUSPLUS ? 2 : 0;
        advance();
        ExpDesc e = unary();
        increment(e, delta, 0);
        return ExpDesc{};
      }
      default: return postfix();
    }
    advance();
    ExpDesc e = unary();
    discharge(e);
    emit(op, 0);
    return ExpDesc{};
  }

  // Locals and names push one result. Field forms consume their object and key and push the
  // result, a net -1.
  void increment(ExpDesc& e, uint8_t delta, uint16_t pushOld) {
    switch (e.kind) {
      case EK::Local: emit(Op::INCLOCAL, 1, int32_t(e.idx), delta, pushOld); break;
      case EK::Field:
      case EK::FieldK:
      case EK::LocalIndex:
        fieldKeyToStack(e);
        emit(Op::INCFIELD, -1, 0, delta, pushOld);
        break;
      case EK::Name: emit(Op::INCNAME, 1, int32_t(e.idx), delta, pushOld); break;
      // error does not return, so these cases never fall through.
      case EK::ReadOnly: error("free variables cannot be modified");
      default: error("can't assign expression");
    }
    e.kind = EK::Value;
  }

  ExpDesc postfix() {
    ExpDesc e = primary();
    for (;;) {
      switch (tok()) {
        case '.': {
          advance();
          discharge(e);
          if (tok() == TK_PARENT) {
            advance();
            emit(Op::PARENT, 0);
            e = ExpDesc{EK::Parent, 0};
            break;
          }
          Value key;
          if (tok() == TK_CONSTRUCTOR) {
            key = ss_->constructorName;
            advance();
          } else {
            key = expectIdentifier();
          }
          e = ExpDesc{EK::FieldK, literal(key)};
          break;
        }
        case '[':
          // Inside a table slot value, a `[` at the start of a new line is rejected instead of
          // being read as indexing, because it most likely begins the next slot's key.
          if (lex_.newlineBefore && inTableSlotValue_) {
            error("cannot brake deref/or comma needed after [exp]=exp slot declaration");
          }
          advance();
          discharge(e);
          singleExpression();
          expect(']');
          e = localIndexOrField();
          break;
        case '(':
          call(e);
          e = ExpDesc{};
          break;
        case TK_PLUSPLUS:
        case TK_MINUSMINUS:
          if (lex_.newlineBefore) return e;
          {
            uint8_t delta = tok() == TK_PLUSPLUS ? 2 : 0;
            advance();
            increment(e, delta, 1);
          }
          break;
        default: return e;
      }
    }
  }

  // After `obj[key]` was loaded: two locals become a deferred LocalIndex.
  ExpDesc localIndexOrField() {
    Instr* last = lastInstr();
    if (last && last->op == Op::GETLOCAL2) {
      ExpDesc e{EK::LocalIndex, last->a, last->b};
      fs_->proto->code.pop_back();
      adjust(-2);
      return e;
    }
    return ExpDesc{EK::Field, 0};
  }

  // Pushes the callee and its `this` before the arguments. Names and locals push both at once,
  // FieldK pushes one beside the object, Field turns object and key into function and `this`, and
  // any other expression gets the current `this`. nargs starts at 1 for `this`. For `f(a, b)` the
  // stack grows by 4, nargs is 3, and CALL's -3 leaves one result.
  void call(ExpDesc& e) {
    if (e.kind == EK::LocalIndex) fieldKeyToStack(e);
    switch (e.kind) {
      case EK::Field: emit(Op::GETMETHOD, 0); break;
      case EK::FieldK: emit(Op::GETMETHODK, 1, int32_t(e.idx)); break;
      case EK::Name: emit(Op::GETNAMECALLEE, 2, int32_t(e.idx)); break;
      case EK::Local: emit(Op::GETLOCALCALLEE, 2, int32_t(e.idx)); break;
      default:
        discharge(e);
        emit(Op::GETTHIS, 1);
        break;
    }
    advance();
    SQInteger nargs = 1;
    bool saved = inTableSlotValue_;
    inTableSlotValue_ = false;
    while (tok() != ')') {
      singleExpression();
      nargs++;
      if (tok() == ',') {
        advance();
        if (tok() == ')') error("expression expected, found ')'");
      } else if (tok() != ')') {
        error("expected ')'");
      }
    }
    inTableSlotValue_ = saved;
    advance();
    // The argument count, `this` included, must fit the 8-bit a field.
    if (nargs > 255) error("internal compiler error: too many locals");
    emit(Op::CALL, -nargs, 0, uint8_t(nargs));
  }

  ExpDesc identifier(const Value& name) {
    // Resolution order: local, then listed free variable, then compile-time constant, then a name
    // looked up at run time.
    SQInteger slot = findLocal(fs_, name.str());
    if (slot >= 0) return ExpDesc{EK::Local, slot};
    SQInteger fr = findFree(fs_, name.str());
    if (fr >= 0) {
      emit(Op::GETFREE, 1, int32_t(fr));
      return ExpDesc{EK::ReadOnly, 0};
    }
    Value constant;
    if (ss_->constTable.type == OT_TABLE && ss_->constTable.table()->get(name, constant)) {
      // An enum name must be followed by `.member`; the member's value is inlined and a missing
      // member is a compile error.
      if (constant.type == OT_TABLE) {
        expect('.');
        Value member = expectIdentifier();
        Value v;
        if (!constant.table()->get(member, v)) {
          error("invalid constant [" + std::string(name.str()->view()) + "." +
                std::string(member.str()->view()) + "]");
        }
        loadValue(v);
      } else {
        loadValue(constant);
      }
      return ExpDesc{EK::ReadOnly, 0};
    }
    return ExpDesc{EK::Name, literal(name)};
  }

  ExpDesc primary() {
    switch (tok()) {
      case TK_INTEGER: emit(Op::LOADINT, 1, lex_.intValue); advance(); return {};
      case TK_FLOAT: loadValue(Value(lex_.floatValue)); advance(); return {};
      case TK_STRING_LITERAL: loadValue(ss_->str(lex_.text)); advance(); return {};
      case TK_NULL: emit(Op::LOADNULL, 1); advance(); return {};
      case TK_TRUE: emit(Op::LOADBOOL, 1, 0, 1); advance(); return {};
      case TK_FALSE: emit(Op::LOADBOOL, 1, 0, 0); advance(); return {};
      case TK_IDENTIFIER: {
        Value name = ss_->str(lex_.text);
        advance();
        return identifier(name);
      }
      case TK_CONSTRUCTOR: advance(); return ExpDesc{EK::Name, literal(ss_->constructorName)};
      case TK_THIS: advance(); emit(Op::GETTHIS, 1); return {};
      // `::name` reads from the root table, loaded with GETROOT, as a constant-key field.
      case TK_DOUBLE_COLON: {
        advance();
        emit(Op::GETROOT, 1);
        Value key = expectIdentifier();
        return ExpDesc{EK::FieldK, literal(key)};
      }
      case TK_PARENT:
        advance();
        emit(Op::GETTHIS, 1);
        emit(Op::PARENT, 0);
        return {};
      case TK_VARGC: advance(); emit(Op::VARGC, 1); return {};
      case TK_VARGV:
        advance();
        expect('[');
        singleExpression();
        expect(']');
        emit(Op::VARGV, 0);
        return {};
      case '{':
        advance();
        tableConstructor('}');
        return {};
      case '[': arrayConstructor(); return {};
      case TK_FUNCTION:
        advance();
        functionBody(Value());
        return {};
      case TK_CLASS:
        advance();
        classBody();
        return {};
      case TK_DELEGATE:
        advance();
        commaExpression();
        expect(':');
        commaExpression();
        emit(Op::DELEGATE, -1);
        return {};
      case '(': {
        advance();
        bool saved = inTableSlotValue_;
        inTableSlotValue_ = false;
        commaExpression();
        inTableSlotValue_ = saved;
        expect(')');
        return {};
      }
      case ')': error("expression expected, found ')'");
      default: error("expression expected");
    }
  }

  void arrayConstructor() {
    // This advance consumes the opening bracket, which primary leaves to arrayConstructor.
    advance();
    SQInteger at = emit(Op::NEWARRAY, 1);
    SQInteger n = 0;
    bool saved = inTableSlotValue_;
    inTableSlotValue_ = false;
    while (tok() != ']') {
      singleExpression();
      emit(Op::APPEND, -1);
      n++;
      if (tok() == ',') advance();
    }
    inTableSlotValue_ = saved;
    advance();
    // NEWARRAY's c is patched with the element count once all elements are parsed.
    fs_->proto->code[size_t(at)].c = int32_t(n);
  }

  void tableConstructor(int terminator) {
    SQInteger at = emit(Op::NEWTABLE, 1);
    SQInteger n = 0;
    while (tok() != terminator) {
      tableSlot();
      n++;
      if (tok() == ',') advance();
    }
    advance();
    fs_->proto->code[size_t(at)].c = int32_t(n);
  }
  // Each slot pushes a key and a value; TABLESLOT consumes both, leaving the table on top.
  void tableSlot() {
    switch (tok()) {
      case TK_FUNCTION: {
        advance();
        Value name = expectIdentifier();
        loadValue(name);
        functionBody(name);
        break;
      }
      case TK_CONSTRUCTOR:
        advance();
        loadValue(ss_->constructorName);
        functionBody(ss_->constructorName);
        break;
      case '[': {
        advance();
        commaExpression();
        expect(']');
        expect('=');
        slotValue();
        break;
      }
      default: {
        Value name = expectIdentifier();
        loadValue(name);
        expect('=');
        slotValue();
        break;
      }
    }
    emit(Op::TABLESLOT, -2);
  }
  void slotValue() {
    bool saved = inTableSlotValue_;
    inTableSlotValue_ = true;
    singleExpression();
    inTableSlotValue_ = saved;
  }

  // Parses `(params) [: (free)] body` and emits CLOSURE into the current function.
  void functionBody(const Value& name) {
    // Default values and free-variable values are evaluated in the parent and left on its stack
    // for CLOSURE to consume. For `function(a, b = 1) : (x) {}` one default and one free value are
    // pushed, so CLOSURE's delta is 1 - 1 - 1 = -1.
    expect('(');
    FuncState child(fs_);
    FuncProto* p = child.proto;
    p->name = name;
    p->source = source_;
    p->paramNames.push_back(ss_->thisName);
    SQInteger ndefaults = 0;
    while (tok() != ')') {
      if (tok() == TK_VARPARAMS) {
        // `...` may only be the last parameter, and only when no defaults precede it.
        if (ndefaults > 0) error("function with default parameters cannot have variable number of parameters");
        advance();
        p->varargs = true;
        if (tok() != ')') error("expected ')'");
        break;
      }
      Value pname = expectIdentifier();
      p->paramNames.push_back(pname);
      if (tok() == '=') {
        advance();
        singleExpression();
        ndefaults++;
      } else if (ndefaults > 0) {
        error("expected '='");
      }
      if (tok() == ',') advance();
      else if (tok() != ')') error("expected ')' or ','");
    }
    advance();
    SQInteger nfree = 0;
    if (tok() == ':') {
      advance();
      expect('(');
      while (tok() != ')') {
        Value fname = expectIdentifier();
        // A free variable is resolved and loaded in the parent's scope, so it captures the
        // parent's local, constant or global value.
        ExpDesc e = identifier(fname);
        discharge(e);
        p->freeNames.push_back(fname);
        nfree++;
        if (tok() == ',') advance();
        else if (tok() != ')') error("expected ')' or ','");
      }
      advance();
    }
    // nparams counts the implicit `this`, so `function(a)` has nparams 2.
    p->nparams = SQInteger(p->paramNames.size());
    p->ndefaults = ndefaults;
    FuncState* parent = fs_;
    fs_ = &child;
    // depth_ is not reset inside the body, so deeply nested function definitions also count toward
    // kMaxNesting.
    SQInteger savedDepth = depth_;
    bool savedSlot = inTableSlotValue_;
    inTableSlotValue_ = false;
    // Parameters occupy slots 0 to nparams-1 in order, starting with `this`.
    for (const Value& pn : p->paramNames) {
      adjust(1);
      bindTopAsLocal(pn);
    }
    statement();
    finishFunction(prevLine_);
    inTableSlotValue_ = savedSlot;
    depth_ = savedDepth;
    fs_ = parent;
    SQInteger index = SQInteger(fs_->proto->children.size());
    fs_->proto->children.push_back(child.holder);
    emit(Op::CLOSURE, 1 - nfree - ndefaults, int32_t(index));
  }

  void finishFunction(SQInteger line) {
    recordLine(line);
    emit(Op::RETURNNULL, 0);
    Scope all{0, 0};
    closeScope(all, false);
    // Two slots are added to the high-water mark computed from the code.
    fs_->proto->maxStack += 2;
  }

  void attributes() {
    advance();
    tableConstructor(TK_ATTR_CLOSE);
  }

  // Stack: ... -> class (NEWCLASS and its members)
  void classBody() {
    uint8_t hasBase = 0, hasAttrs = 0;
    if (tok() == TK_EXTENDS) {
      advance();
      singleExpression();
      hasBase = 1;
    }
    if (tok() == TK_ATTR_OPEN) {
      attributes();
      hasAttrs = 1;
    }
    emit(Op::NEWCLASS, 1 - hasBase - hasAttrs, 0, hasBase, hasAttrs);
    expect('{');
    while (tok() != '}') {
      uint16_t memberAttrs = 0;
      uint8_t isStatic = 0;
      if (tok() == TK_ATTR_OPEN) {
        attributes();
        memberAttrs = 1;
      }
      if (tok() == TK_STATIC) {
        isStatic = 1;
        advance();
      }
      switch (tok()) {
        case TK_FUNCTION: {
          advance();
          Value name = expectIdentifier();
          loadValue(name);
          functionBody(name);
          break;
        }
        case TK_CONSTRUCTOR:
          advance();
          loadValue(ss_->constructorName);
          functionBody(ss_->constructorName);
          break;
        case '[':
          advance();
          commaExpression();
          expect(']');
          expect('=');
          singleExpression();
          break;
        default: {
          Value name = expectIdentifier();
          loadValue(name);
          expect('=');
          singleExpression();
          break;
        }
      }
      emit(Op::CLASSMEMBER, -2 - memberAttrs, 0, isStatic, memberAttrs);
      if (tok() == ';') advance();
    }
    advance();
  }

  // ---- statements ----
  void statement() {
    Nest n(this);
    // Every statement records its starting line, so the line table maps each statement's first
    // instruction.
    recordLine(tokLine_);
    switch (tok()) {
      case ';': advance(); return;
      case '{': {
        advance();
        Scope s = openScope();
        while (tok() != '}') {
          statement();
          if (prevTok_ != '}' && prevTok_ != ';') endOfStatement();
        }
        advance();
        closeScope(s);
        return;
      }
      case TK_IF: ifStatement(); return;
      case TK_WHILE: whileStatement(); return;
      case TK_DO: doWhileStatement(); return;
      case TK_FOR: forStatement(); return;
      case TK_FOREACH: foreachStatement(); return;
      case TK_SWITCH: switchStatement(); return;
      case TK_LOCAL: localStatement(); return;
      case TK_RETURN:
      case TK_YIELD: returnStatement(); return;
      case TK_BREAK: breakContinue(true); return;
      case TK_CONTINUE: breakContinue(false); return;
      case TK_FUNCTION: functionStatement(); return;
      case TK_CLASS: classStatement(); return;
      case TK_ENUM: enumStatement(); return;
      case TK_CONST: constStatement(); return;
      case TK_TRY: tryStatement(); return;
      case TK_THROW:
        advance();
        commaExpression();
        emit(Op::THROW, -1);
        return;
      default:
        commaExpression();
        // The expression's leftover value is dropped; pop may fold it into the last store instead
        // of emitting POP.
        pop();
        return;
    }
  }

  void condition() {
    expect('(');
    commaExpression();
    expect(')');
  }

  void ifStatement() {
    advance();
    condition();
    // jf holds the `&&` exits threaded from the condition plus the main false jump, all landing at
    // the else branch or after the if.
    JumpList jf = jumpIfFalse();
    subStatement();
    // An else may directly follow an unterminated then-statement, so the separator is required
    // only when no else comes next.
    if (prevTok_ != '}' && tok() != TK_ELSE) endOfStatement();
    if (tok() == TK_ELSE) {
      SQInteger jend = jump();
      patchAllHere(jf);
      advance();
      subStatement();
      patchHere(jend);
    } else {
      patchAllHere(jf);
    }
  }
  // A statement in its own scope, so its locals end with it.
  void subStatement() {
    Scope s = openScope();
    statement();
    closeScope(s);
  }

  // The snapshot lets break and continue pop every try handler entered since and cut the stack
  // back to the loop's depth.
  void pushTarget(JumpTarget& t, bool isLoop) {
    t.stackDepth = fs_->stackTop;
    t.traps = fs_->traps;
    t.isLoop = isLoop;
    fs_->targets.push_back(&t);
  }
  void popTarget(JumpTarget& t, SQInteger continueTo) {
    fs_->targets.pop_back();
    for (SQInteger j : t.continues) patchTo(j, continueTo);
    for (SQInteger j : t.breaks) patchTo(j, pc());
    label();
  }

  // Layout: the condition with its false exits, then the body, then a copy of the condition
  // jumping back to the body while true. continue lands on that copy, and all exits are patched to
  // just after it.
  void whileStatement() {
    SQInteger line = tokLine_;
    advance();
    SQInteger condStart = pc();
    label();
    condition();
    JumpList exits = jumpIfFalse();
    SQInteger bodyStart = pc();
    label();
    JumpTarget t;
    pushTarget(t, true);
    subStatement();
    SQInteger cont = pc();
    label();
    JumpList more = repeatConditionAtBottom(condStart, exits, bodyStart, line);
    exits.insert(exits.end(), more.begin(), more.end());
    patchAllHere(exits);
    popTarget(t, cont);
  }

  void doWhileStatement() {
    advance();
    SQInteger top = pc();
    label();
    JumpTarget t;
    pushTarget(t, true);
    subStatement();
    if (tok() == ';' && prevTok_ != '}') advance();
    expect(TK_WHILE);
    SQInteger cont = pc();
    label();
    condition();
    JumpList exits = jumpIfFalse();
    // The main false jump becomes the backward jump: inverted, it returns to the top while the
    // condition holds. The threaded `&&` exits still leave the loop.
    SQInteger back = exits.back();
    exits.pop_back();
    invertJumpAt(back);
    patchTo(back, top);
    patchAllHere(exits);
    popTarget(t, cont);
  }

  // The increment clause is compiled before the body, then cut out and reappended after it. Jumps
  // inside the increment have absolute targets and are shifted with it: code compiled at 10 and
  // reappended at cont 20 turns a jump to 12 into one to 22.
  void forStatement() {
    SQInteger line = tokLine_;
    advance();
    Scope s = openScope();
    expect('(');
    if (tok() == TK_LOCAL) {
      localStatement();
    } else if (tok() != ';') {
      commaExpression();
      pop();
    }
    expect(';');
    SQInteger condStart = pc();
    label();
    JumpList exits;
    if (tok() != ';') {
      commaExpression();
      exits = jumpIfFalse();
    }
    expect(';');
    // The increment clause is compiled now but must run after the body:
    // move its code after the body.
    SQInteger incStart = pc();
    if (tok() != ')') {
      commaExpression();
      pop();
    }
    expect(')');
    std::vector<Instr> inc(fs_->proto->code.begin() + incStart, fs_->proto->code.end());
    fs_->proto->code.resize(size_t(incStart));
    SQInteger bodyStart = pc();
    label();
    JumpTarget t;
    pushTarget(t, true);
    subStatement();
    SQInteger cont = pc();
    label();
    for (Instr& in : inc) {
      if (isJump(in.op)) in.c += int32_t(cont - incStart);
      fs_->proto->code.push_back(in);
    }
    // Only a condition without threaded `&&` exits can use the fused counting-loop form.
    if (exits.size() == 1 && fuseCountingLoop(condStart, exits.back(), bodyStart)) {
      patchAllHere(exits);
    } else if (!exits.empty()) {
      JumpList more = repeatConditionAtBottom(condStart, exits, bodyStart, line);
      exits.insert(exits.end(), more.begin(), more.end());
      patchAllHere(exits);
    } else {
      // Without a condition the loop jumps straight back to the body and ends only through break,
      // return or throw.
      jump(bodyStart);
    }
    popTarget(t, cont);
    closeScope(s);
  }

  // `for (...; i < n; i++)`: the increment and the repeated test become one
  // instruction. Only for a bare comparison of the incremented local.
  static constexpr uint16_t kDecrement = 0x4000;
  // Fuses only if the increment is a discarded INCLOCAL of the local tested in the condition
  // (inc->c is its slot, a == 0 marks a decrement). A JCMPLI test with its JMP becomes INCJCMPLI
  // plus a JMP to the body; a lone JCMPLL test becomes INCJCMPLL targeting the body. Decrements
  // never fuse with JCMPLL.
  bool fuseCountingLoop(SQInteger condStart, SQInteger falseJump, SQInteger bodyStart) {
    auto& code = fs_->proto->code;
    Instr* inc = lastInstr();
    if (!inc || inc->op != Op::INCLOCAL || inc->b != 2) return false;
    const Instr& test = code[size_t(condStart)];
    if (test.a != inc->c) return false;
    bool decrement = inc->a == 0;
    if (falseJump == condStart + 1 && test.op == Op::JCMPLI) {
      *inc = Instr{Op::INCJCMPLI, test.a, uint16_t(test.b ^ kInvertJump ^ (decrement ? kDecrement : 0)), test.c};
      emit(Op::JMP, 0, int32_t(bodyStart), 0, uint16_t(fs_->stackTop));
      return true;
    }
    if (falseJump == condStart && test.op == Op::JCMPLL && !decrement) {
      *inc = Instr{Op::INCJCMPLL, test.a, uint16_t(test.b ^ kInvertJump), int32_t(bodyStart)};
      return true;
    }
    return false;
  }

  // Loops test their condition at the bottom too, so each iteration takes one
  // jump: copies the condition code [condStart, falseJump] here with its final
  // jump inverted to go back to the body while the condition holds.
  // Returns the copy's other false exits, still to be patched.
  JumpList repeatConditionAtBottom(SQInteger condStart, const JumpList& falseJumps, SQInteger bodyStart,
                                   SQInteger line) {
    // Example: a condition at 4..6 whose false jump is at 6, copied at pc 15, gives offset 11. The
    // copy fills 15..17, and its inverted jump at 17 goes back to the body. The copied code is
    // attributed to the loop's line, then the previous line is restored for the code that follows.
    SQInteger falseJump = falseJumps.back();
    auto& code = fs_->proto->code;
    std::vector<Instr> cond(code.begin() + condStart, code.begin() + falseJump + 1);
    SQInteger offset = pc() - condStart;
    SQInteger lineBefore = fs_->proto->lines.empty() ? line : fs_->proto->lines.back().line;
    recordLine(line);
    for (Instr in : cond) {
      if (isJump(in.op)) in.c += int32_t(offset);
      code.push_back(in);
    }
    recordLine(lineBefore);
    invertJumpAt(falseJump + offset);
    patchTo(falseJump + offset, bodyStart);
    JumpList copies;
    for (size_t i = 0; i + 1 < falseJumps.size(); i++) copies.push_back(falseJumps[i] + offset);
    return copies;
  }

  // The top bit of b flips the sense of the fused compare-and-jump instructions; kDecrement is the
  // next bit.
  static constexpr uint16_t kInvertJump = 0x8000;
  void invertJumpAt(SQInteger at) {
    auto& code = fs_->proto->code;
    Instr& in = code[size_t(at)];
    // A JMP directly after a JCMPLI belongs to that comparison, so the comparison's bit is flipped
    // instead of the JMP.
    if (in.op == Op::JMP && at > 0 && code[size_t(at - 1)].op == Op::JCMPLI) {
      code[size_t(at - 1)].b ^= kInvertJump;
      return;
    }
    switch (in.op) {
      case Op::JZ: in.op = Op::JNZ; break;
      case Op::JNZ: in.op = Op::JZ; break;
      case Op::JCMPLL: in.b ^= kInvertJump; break;
      // The remaining compare jumps (JLT to JNE) have their a field toggled.
      default: in.a ^= 1; break;
    }
  }

  // Instructions whose c holds an absolute code index; relocated code must shift exactly these.
  static bool isJump(Op op) {
    switch (op) {
      case Op::JMP: case Op::JZ: case Op::JNZ: case Op::JZKEEP: case Op::JNZKEEP:
      case Op::JLT: case Op::JLE: case Op::JGT: case Op::JGE: case Op::JEQ: case Op::JNE:
      case Op::PUSHTRAP: case Op::FOREACH: case Op::FOREACHLOOP:
        return true;
      default: return false;
    }
  }

  // Layout from base: the container, then key, value and an iterator counter starting at 0, as
  // three hidden consecutive slots. With a single variable the key gets the hidden name "@INDEX@".
  // FOREACH at the top jumps to the exit, patched at the end, and FOREACHLOOP at the bottom
  // fetches the next element and jumps back to the body.
  void foreachStatement() {
    advance();
    expect('(');
    Value first = expectIdentifier();
    Value keyName, valName;
    if (tok() == ',') {
      advance();
      keyName = first;
      valName = expectIdentifier();
    } else {
      keyName = ss_->str("@INDEX@");
      valName = first;
    }
    expect(TK_IN);
    Scope s = openScope();
    singleExpression();
    SQInteger base = fs_->stackTop - 1;
    emit(Op::LOADNULL, 1);
    emit(Op::LOADNULL, 1);
    emit(Op::LOADINT, 1, 0);
    expect(')');
    fs_->locals.push_back(LocalVar{keyName, base + 1, pc()});
    fs_->locals.push_back(LocalVar{valName, base + 2, pc()});
    fs_->locals.push_back(LocalVar{ss_->str("@ITERATOR@"), base + 3, pc()});
    if (SQInteger(fs_->locals.size()) > kMaxLocals) error("internal compiler error: too many locals");
    label();
    SQInteger loop = emit(Op::FOREACH, 0, 0, uint8_t(base));
    // The base slot must fit FOREACH's 8-bit a field.
    if (base > 255) error("internal compiler error: too many locals");
    JumpTarget t;
    pushTarget(t, true);
    SQInteger body = pc();
    label();
    subStatement();
    // The next element is fetched at the bottom, so an iteration costs one
    // instruction of loop control rather than a jump plus the fetch.
    dropTrailingStackCut();
    SQInteger next = pc();
    label();
    emit(Op::FOREACHLOOP, 0, int32_t(body), uint8_t(base), uint16_t(fs_->stackTop));
    patchHere(loop);
    popTarget(t, next);
    closeScope(s);
  }

  // The subject stays in a hidden stack slot. Each case reloads it, compares with EQ and jumps
  // past the body if different. A body's trailing jump, pendingFall, is patched to the start of
  // the next body after that body's test, so execution falls through from case to case. Being a
  // non-loop target, switch accepts break, while continue goes to an enclosing loop.
  void switchStatement() {
    advance();
    Scope s = openScope();
    condition();
    SQInteger subject = fs_->stackTop - 1;
    expect('{');
    JumpTarget t;
    pushTarget(t, false);
    JumpList pendingTest;
    SQInteger pendingFall = -1;
    while (tok() == TK_CASE) {
      advance();
      if (!pendingTest.empty()) patchAllHere(pendingTest);
      emit(Op::GETLOCAL, 1, int32_t(subject));
      singleExpression();
      expect(':');
      emit(Op::EQ, -1);
      pendingTest = jumpIfFalse();
      if (pendingFall >= 0) patchHere(pendingFall);
      caseBody();
      pendingFall = jump();
    }
    if (!pendingTest.empty()) patchAllHere(pendingTest);
    if (tok() == TK_DEFAULT) {
      advance();
      expect(':');
      if (pendingFall >= 0) patchHere(pendingFall);
      pendingFall = -1;
      caseBody();
    }
    expect('}');
    if (pendingFall >= 0) patchHere(pendingFall);
    // Only breaks need patching, since continue never targets a switch.
    fs_->targets.pop_back();
    for (SQInteger j : t.breaks) patchTo(j, pc());
    label();
    closeScope(s);
  }
  void caseBody() {
    Scope s = openScope();
    while (tok() != TK_CASE && tok() != TK_DEFAULT && tok() != '}') {
      statement();
      if (prevTok_ != '}' && prevTok_ != ';') endOfStatement();
    }
    closeScope(s);
  }
  JumpTarget* enclosingLoop() {
    for (size_t i = fs_->targets.size(); i-- > 0;) {
      if (fs_->targets[i]->isLoop) return fs_->targets[i];
    }
    return nullptr;
  }

  void breakContinue(bool isBreak) {
    advance();
    JumpTarget* t = nullptr;
    if (isBreak) {
      if (fs_->targets.empty()) error("'break' has to be in a loop block");
      t = fs_->targets.back();
    } else {
      t = enclosingLoop();
      if (!t) error("'continue' has to be in a loop block");
    }
    // One POPTRAP for each try entered inside the target, then a JMP whose b cuts the stack to the
    // target's entry depth.
    for (SQInteger i = fs_->traps; i > t->traps; i--) emit(Op::POPTRAP, 0);
    SQInteger j = emit(Op::JMP, 0, 0, 0, uint16_t(t->stackDepth));
    (isBreak ? t->breaks : t->continues).push_back(j);
  }

  void localStatement() {
    advance();
    do {
      // Each initializer is parsed before its name is bound, so in `local x = x` the right side
      // still refers to an outer x.
      if (tok() == ',') advance();
      Value name = expectIdentifier();
      if (tok() == '=') {
        advance();
        singleExpression();
      } else {
        emit(Op::LOADNULL, 1);
      }
      bindTopAsLocal(name);
    } while (tok() == ',');
  }

  void returnStatement() {
    bool isYield = tok() == TK_YIELD;
    advance();
    if (isYield) fs_->proto->generator = true;
    // A return value must start on the same line; `return` followed by a newline returns null.
    bool hasValue = tok() != ';' && tok() != '}' && tok() != TK_EOF && !lex_.newlineBefore;
    if (!hasValue) {
      if (isYield) {
        emit(Op::LOADNULL, 1);
        emit(Op::YIELD, -1);
      } else {
        emit(Op::RETURNNULL, 0);
      }
      return;
    }
    commaExpression();
    if (isYield) {
      emit(Op::YIELD, -1);
      return;
    }
    Instr* last = lastInstr();
    // A call directly returned becomes a tail call, but only outside any try and in functions not
    // yet marked as generators.
    if (last && last->op == Op::CALL && fs_->traps == 0 && !fs_->proto->generator) last->op = Op::TAILCALL;
    emit(Op::RETURN, -1);
  }

  // `function a::b::c()` resolves a, reads b with GETK and uses c as the slot key. A plain name
  // creates the slot in `this`.
  void functionStatement() {
    advance();
    Value name = expectIdentifier();
    ExpDesc target;
    if (tok() != TK_DOUBLE_COLON) {
      emit(Op::GETTHIS, 1);
    } else {
      target = identifier(name);
      discharge(target);
      while (tok() == TK_DOUBLE_COLON) {
        advance();
        name = expectIdentifier();
        if (tok() == TK_DOUBLE_COLON) emit(Op::GETK, 0, int32_t(literal(name)));
      }
    }
    loadValue(name);
    functionBody(name);
    emit(Op::NEWSLOT, -2);
    pop();
  }

  void classStatement() {
    advance();
    ExpDesc e = postfix();
    // A class statement can create only a global, a field or a `this` slot, never a local.
    if (e.kind == EK::Local) error("cannot create a class in a local with the syntax(class <local>)");
    if (e.kind == EK::Name) {
      emit(Op::GETTHIS, 1);
      emit(Op::LOADK, 1, int32_t(e.idx));
    } else if (e.kind == EK::Field || e.kind == EK::FieldK) {
      fieldKeyToStack(e);
    } else {
      error("invalid class name");
    }
    classBody();
    emit(Op::NEWSLOT, -2);
    pop();
  }

  Value scalar() {
    switch (tok()) {
      case TK_INTEGER: { Value v(lex_.intValue); advance(); return v; }
      case TK_FLOAT: { Value v(lex_.floatValue); advance(); return v; }
      case TK_STRING_LITERAL: { Value v = ss_->str(lex_.text); advance(); return v; }
      case '-':
        advance();
        // Only numeric literals may be negated in a constant or enum value.
        if (tok() == TK_INTEGER) {
          Value v(SQInteger(0u - uint32_t(lex_.intValue)));
          advance();
          return v;
        }
        if (tok() == TK_FLOAT) {
          Value v(-lex_.floatValue);
          advance();
          return v;
        }
        error("scalar expected : integer,float");
      default: error("scalar expected : integer,float or string");
    }
  }

  Table* constTable() {
    if (ss_->constTable.type != OT_TABLE) error("the constant table is not a table");
    return ss_->constTable.table();
  }

  // Constants live in the shared constant table at compile time, so any later identifier of that
  // name compiles to the inlined value.
  void constStatement() {
    advance();
    Value name = expectIdentifier();
    expect('=');
    Value v = scalar();
    constTable()->newSlot(name, v);
  }

  void enumStatement() {
    advance();
    Value name = expectIdentifier();
    Table* t = new Table(ss_, 0);
    Value tv(OT_TABLE, t);
    expect('{');
    SQInteger implicit = 0;
    while (tok() != '}') {
      Value key = expectIdentifier();
      Value v;
      if (tok() == '=') {
        advance();
        v = scalar();
      } else {
        // Implicit values count only implicit members: `enum E { A, B = 10, C }` gives A = 0, B =
        // 10, C = 1.
        v = Value(implicit++);
      }
      t->newSlot(key, v);
      if (tok() == ',') advance();
    }
    advance();
    constTable()->newSlot(name, tv);
  }

  void tryStatement() {
    advance();
    // PUSHTRAP records the stack depth to restore on a throw; its c is patched to the catch
    // block's start. While traps is raised, break and continue pop the handler and return avoids
    // tail calls.
    SQInteger trap = emit(Op::PUSHTRAP, 0, 0, 0, uint16_t(fs_->stackTop));
    fs_->traps++;
    subStatement();
    if (tok() == ';' && prevTok_ != '}') advance();
    fs_->traps--;
    emit(Op::POPTRAP, 0);
    SQInteger jend = jump();
    patchHere(trap);
    expect(TK_CATCH);
    expect('(');
    Value name = expectIdentifier();
    expect(')');
    Scope s = openScope();
    // The catch variable occupies one slot, pushed when the handler runs, so it is counted before
    // binding.
    adjust(1);
    bindTopAsLocal(name);
    subStatement();
    closeScope(s);
    patchHere(jend);
  }

  SharedState* ss_;
  Lexer lex_;
  Value source_;
  FuncState* fs_ = nullptr;
  int prevTok_ = 0;
  SQInteger tokLine_ = 1;
  SQInteger prevLine_ = 1;
  int depth_ = 0;
  bool inTableSlotValue_ = false;
};

}  // namespace

CompileResult compileSource(SharedState* ss, SQLEXREADFUNC read, SQUserPointer up,
                            const char* sourceName) {
  // The error text is cut to 255 characters. Line and column are filled only if the compiler was
  // constructed; other exception types pass through.
  CompileResult result;
  std::unique_ptr<Compiler> c;
  try {
    c = std::make_unique<Compiler>(ss, read, up, sourceName);
    result.proto = c->compileMain();
  } catch (const CompileError& e) {
    result.error = e.message.substr(0, 255);
    if (c) {
      result.line = c->lexer().line;
      result.column = c->lexer().column;
    }
  }
  return result;
}

}  // namespace sq
