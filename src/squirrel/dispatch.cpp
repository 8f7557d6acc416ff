// The dispatch loop. Integer and float fast paths are inline; everything else
// goes through the object operations in vmops.cpp, which may re-enter the VM
// (metamethods) above the current frame's window.
#include <cmath>
#include <cstring>

#include "vm.h"

namespace sq {

namespace {

// Checks the two adjacent operands a[0] and a[1], the layout that every binary stack opcode uses.
inline bool bothInt(const Value* a) { return a[0].type == OT_INTEGER && a[1].type == OT_INTEGER; }
// Offset from ADD of the first division-style opcode. ADD, SUB, MUL, DIV and MOD sit at offsets 0
// to 4, so offsets 3 and 4 need a positive divisor to take the inline path.
constexpr int kFirstDividingOp = 3;
// Fused compare-and-jump encoding: operand b packs the second slot, the
// comparison opcode and a flag that makes the jump taken when the test holds.
constexpr uint16_t kSlotMask = 0xFF;
// Set in operand b of the fused jumps. COMPARE_JUMP jumps exactly when the comparison result
// equals whether this bit is set.
constexpr uint16_t kInvertJump = 0x8000;
// Set in INCJCMPLI's operand b to step the counter by -1 instead of +1. Both flag bits are masked
// off before b is read as an opcode.
constexpr uint16_t kDecrement = 0x4000;  // INCJCMPLI counts down  // ADD SUB MUL come first in the opcode list

// Nulls every slot from the old top down to target while lowering sp, so popped values release
// what they reference. It does nothing when sp is already at or below target.
SQ_INLINE void popTo(Value*& sp, Value* target) {
  while (sp > target) (--sp)->setNull();
}

// Works on the low 32 bits of both operands and masks the shift count to 0..31, so a shift by 33
// acts as a shift by 1. SHR shifts the full signed x and keeps its sign, while USHR (the default
// case) shifts the unsigned 32-bit value.
inline SQInteger bitwise(Op op, SQInteger x, SQInteger y) {
  uint32_t a = uint32_t(x), b = uint32_t(y);
  switch (op) {
    case Op::BAND: return SQInteger(a & b);
    case Op::BOR: return SQInteger(a | b);
    case Op::BXOR: return SQInteger(a ^ b);
    case Op::SHL: return SQInteger(a << (b & 31));
    case Op::SHR: return x >> (b & 31);
    default: return SQInteger(a >> (b & 31));
  }
}

// Any opcode other than the five listed falls to the default and is treated as NE.
template <typename Number>
inline bool numberComparison(Op op, Number x, Number y) {
  switch (op) {
    case Op::LT: return x < y;
    case Op::LE: return x <= y;
    case Op::GT: return x > y;
    case Op::GE: return x >= y;
    case Op::EQ: return x == y;
    default: return x != y;
  }
}

inline bool intComparison(Op op, SQInteger x, SQInteger y) { return numberComparison(op, x, y); }
inline bool floatComparison(Op op, SQFloat x, SQFloat y) { return numberComparison(op, x, y); }

// Maps a three-way result (negative, zero or positive) to the ordering opcode; anything other than
// LT, LE and GT is treated as GE.
inline bool threeWayMatches(Op op, SQInteger c) {
  switch (op) {
    case Op::LT: return c < 0;
    case Op::LE: return c <= 0;
    case Op::GT: return c > 0;
    default: return c >= 0;
  }
}

}  // namespace

// Equality goes through equals. Mixed integer and float pairs are compared as floats, so integer 3
// against float 2.5 compares 3.0 with 2.5. Any other pair uses the three-way compare.
bool VM::comparisonSlow(Op op, const Value& x, const Value& y) {
  if (op == Op::EQ) return equals(x, y);
  if (op == Op::NE) return !equals(x, y);
  if (x.isNumber() && y.isNumber()) return floatComparison(op, x.toFloat(), y.toFloat());
  return threeWayMatches(op, compare(x, y));
}

// Same-type numeric pairs are decided inline; every other pair takes the out-of-line path.
SQ_INLINE bool VM::comparison(Op op, const Value& x, const Value& y) {
  if (x.type == OT_INTEGER && y.type == OT_INTEGER) return intComparison(op, x.i(), y.i());
  if (x.type == OT_FLOAT && y.type == OT_FLOAT) return floatComparison(op, x.f(), y.f());
  return comparisonSlow(op, x, y);
}

// Handles integer bitwise ops and integer DIV/MOD with a positive divisor inline. A zero or
// negative divisor, or non-integer operands, go to arith with the opcode's offset from ADD.
void VM::arithSlow(Op op, const Value& x, const Value& y, Value& out) {
  if (x.type == OT_INTEGER && y.type == OT_INTEGER) {
    if (op >= Op::BAND) {
      out.setInt(bitwise(op, x.i(), y.i()));
      return;
    }
    // C++ division truncates toward zero, so -7 / 2 gives -3 and -7 % 2 gives -1.
    if (y.i() > 0) {
      out.setInt(op == Op::DIV ? x.i() / y.i() : x.i() % y.i());
      return;
    }
  }
  // A bitwise opcode reaches this line only when one of its operands is not an integer.
  if (op >= Op::BAND) raise("bitwise op between '%s' and '%s'", typeName(x.type), typeName(y.type));
  // The result is built in a separate value and moved in last, so out may be the same slot as x or
  // y, as ARITHSL and ARITHSI pass it.
  Value r;
  arith(int(op) - int(Op::ADD), x, y, r);
  out = std::move(r);
}

// Arithmetic with an inline fast path for integers and floats.
SQ_INLINE void VM::arithInto(Op op, const Value& x, const Value& y, Value& out) {
  // Relies on ADD, SUB and MUL being the lowest arithmetic opcodes.
  if (op <= Op::MUL) {
    if (x.type == OT_INTEGER && y.type == OT_INTEGER) {
      // Integer add, subtract and multiply are done in uint32_t and wrap modulo 2^32, so
      // 0xFFFFFFFF + 1 gives 0 rather than overflowing a signed type.
      uint32_t a = uint32_t(x.i()), b = uint32_t(y.i());
      out.setInt(SQInteger(op == Op::ADD ? a + b : op == Op::SUB ? a - b : a * b));
      return;
    }
    if (x.type == OT_FLOAT && y.type == OT_FLOAT) {
      float a = x.f(), b = y.f();
      out.setFloat(op == Op::ADD ? a + b : op == Op::SUB ? a - b : a * b);
      return;
    }
  }
  arithSlow(op, x, y, out);
}

// The current instruction as one machine word, decoded where a field is used:
// four separately held fields would not all stay in registers.
class InstrWord {
 public:
  InstrWord() = default;
  // Copies the whole 8-byte instruction. The accessors then take op from the low byte, a from the
  // next byte, b from bits 16 to 31 and c from the high 32 bits, which matches Instr when its
  // fields lie at byte offsets 0, 1, 2 and 4 in little-endian order.
  SQ_INLINE explicit InstrWord(const Instr& i) { std::memcpy(&w_, &i, sizeof w_); }
  SQ_INLINE Op op() const { return Op(uint8_t(w_)); }
  SQ_INLINE uint8_t a() const { return uint8_t(w_ >> 8); }
  SQ_INLINE uint16_t b() const { return uint16_t(w_ >> 16); }
  SQ_INLINE int32_t c() const { return int32_t(uint32_t(w_ >> 32)); }

 private:
  // Only the total size and the offset of c are checked here.
  static_assert(sizeof(Instr) == sizeof(uint64_t) && offsetof(Instr, c) == 4);
  uint64_t w_ = 0;
};

// Runs bytecode from the top frame until a frame marked as entry returns or a generator yields,
// storing that value in result. The locals ci, cl, base, sp, pc, code and K cache the top frame
// and must be reloaded with LOAD_FRAME whenever frames are pushed or popped.
void VM::run(Value& result) {
  Frame* ci;
  Closure* cl;
  Value* base;
  Value* sp;
  const Instr* pc;
  const Instr* code;
  const Value* K;

// Reloads every cached register from the top frame. It is needed after any call that pushes or
// pops frames, because ci and the stack pointers then refer to another frame.
#define LOAD_FRAME()                               \
  do {                                             \
    ci = &frames[nframes - 1];                     \
    cl = ci->closure;                              \
    base = stack + ci->base;                       \
    sp = stack + ci->sp;                           \
    pc = ci->pc;                                   \
    code = cl->fp()->code.data();                  \
    K = cl->fp()->literals.data();                 \
  } while (0)
// Writes the cached sp back into the frame before calls that may run more code, so that code
// starts above this frame's live values.
#define SAVE_SP() (ci->sp = sp - stack)
// Clears the slot it pops, so the popped value is released at once.
#define POP1() ((--sp)->setNull())
#define JUMP_TO(target) (pc = code + (target))
// A backward jump counts as a step of the execution limit.
#define JUMP_COUNTED(target)                    \
  do {                                          \
    if ((target) < pc - code) countStep();      \
    JUMP_TO(target);                            \
  } while (0)
// Ends a store of o[2] into o[0][o[1]]: the stored value is the result, unless
// the statement's pop was fused into the opcode.
#define STORE_RESULT(o, popOp) \
  if (in.op() == (popOp)) {    \
    popTo(sp, o);              \
  } else {                     \
    o[0] = std::move(o[2]);    \
    POP1();                    \
    POP1();                    \
  }                            \
  DISPATCH();
// Fused compare-and-jump: jumps when the result differs from the invert bit.
#define COMPARE_JUMP(r, target)               \
  if ((r) == ((in.b() & kInvertJump) != 0)) { \
    JUMP_COUNTED(target);                     \
  }

  // Threaded dispatch: every handler jumps straight to the next one.
  static void* const kDispatch[] = {
#define SQ_OPCODE_LABEL(name, doc) &&L_##name,
      SQ_OPCODES(SQ_OPCODE_LABEL)
#undef SQ_OPCODE_LABEL
  };
// Each handler gets both a switch case and a label. The switch reaches it for the first
// instruction and after any handler that ends with break, and DISPATCH reaches it by computed
// goto. kDispatch is indexed by opcode value and built from the same SQ_OPCODES list, so it stays
// in Op order.
#define CASE(name) \
  case Op::name:   \
  L_##name:
// Fetches the next instruction, advances pc and jumps straight to its handler without going back
// through the loop.
#define DISPATCH()                          \
  do {                                      \
    in = InstrWord(*pc++);                  \
    goto* kDispatch[size_t(in.op())];         \
  } while (0)

  LOAD_FRAME();
  InstrWord in;
  // Any exception escaping a handler passes through the catch below, which records pc in the
  // current frame before rethrowing.
  try {
  for (;;) {
    in = InstrWord(*pc++);
    switch (in.op()) {
      CASE(LOADNULL) (sp++)->setNull(); DISPATCH();
      CASE(LOADBOOL) *sp++ = Value(in.a() != 0); DISPATCH();
      // c is a signed 32-bit immediate.
      CASE(LOADINT) (sp++)->setInt(in.c()); DISPATCH();
      // The float's bits are stored in the 32-bit c operand and reinterpreted with memcpy.
      CASE(LOADFLOAT) {
        SQFloat f;
        int32_t bits = in.c();
        std::memcpy(&f, &bits, sizeof f);
        (sp++)->setFloat(f);
        DISPATCH();
      }
      CASE(LOADK) *sp++ = K[in.c()]; DISPATCH();
      CASE(GETLOCAL) *sp++ = base[in.c()]; DISPATCH();
      CASE(SETLOCAL) base[in.c()] = sp[-1]; DISPATCH();
      CASE(GETLOCAL2)
        sp[0] = base[in.a()];
        sp[1] = base[in.b()];
        sp += 2;
        DISPATCH();
      // Pushes a local and then this from slot 0, the same pair that GETNAMECALLEE leaves for a
      // call.
      CASE(GETLOCALCALLEE)
        sp[0] = base[in.c()];
        sp[1] = base[0];
        sp += 2;
        DISPATCH();
      // The fast paths read an in-range array element or an existing table string key directly.
      // Weak references, missing keys and other types go through get, and a failed get raises an
      // index error.
      CASE(GETLL) {
        const Value& obj = base[in.a()];
        const Value& key = base[in.b()];
        if (obj.type == OT_ARRAY && key.type == OT_INTEGER) {
          Array* a = obj.array();
          if (a->validIndex(key.i()) && a->items[size_t(key.i())].type != OT_WEAKREF) {
            *sp++ = a->items[size_t(key.i())];
            DISPATCH();
          }
        } else if (obj.type == OT_TABLE && key.type == OT_STRING) {
          Value* v = obj.table()->findString(key.str());
          if (v && v->type != OT_WEAKREF) {
            *sp++ = *v;
            DISPATCH();
          }
        }
        Value out;
        if (!get(obj, key, out)) raiseIndexError(key);
        *sp++ = std::move(out);
        break;
      }
      CASE(SETLL)
      CASE(SETLLPOP) {
        const Value& obj = base[in.a()];
        const Value& key = base[in.b()];
        // The array fast path applies only to indices already in range; anything else goes through
        // set.
        if (obj.type == OT_ARRAY && key.type == OT_INTEGER && obj.array()->validIndex(key.i())) {
          obj.array()->items[size_t(key.i())] = sp[-1];
        } else if (!set(obj, key, sp[-1])) {
          raiseIndexError(key);
        }
        if (in.op() == Op::SETLLPOP) POP1();
        DISPATCH();
      }
      // c holds the arithmetic opcode. The result is written into the free slot at sp before sp is
      // raised.
      CASE(ARITHLL)
        arithInto(Op(in.c()), base[in.a()], base[in.b()], *sp);
        sp++;
        DISPATCH();
      // b holds the arithmetic opcode and c the integer immediate. An integer local with ADD, SUB
      // or MUL wraps in 32 bits inline; everything else wraps the immediate in a Value and uses
      // arithInto.
      CASE(ARITHLI) {
        const Value& x = base[in.a()];
        if (x.type == OT_INTEGER && Op(in.b()) <= Op::MUL) {
          uint32_t a = uint32_t(x.i()), b = uint32_t(in.c());
          Op op = Op(in.b());
          (sp++)->setInt(SQInteger(op == Op::ADD ? a + b : op == Op::SUB ? a - b : a * b));
          DISPATCH();
        }
        arithInto(Op(in.b()), x, Value(SQInteger(in.c())), *sp);
        sp++;
        DISPATCH();
      }
      // c packs the opcode in its low 8 bits and the destination local above them, so c = (4 << 8)
      // | opcode writes to base[4]. Nothing is pushed.
      CASE(ARITHLLTO) {
        const Value& x = base[in.a()];
        const Value& y = base[in.b()];
        Op op = Op(in.c() & 0xFF);
        Value& dst = base[in.c() >> 8];
        if (x.type == OT_INTEGER && y.type == OT_INTEGER && op <= Op::MUL) {
          uint32_t a = uint32_t(x.i()), b = uint32_t(y.i());
          dst.setInt(SQInteger(op == Op::ADD ? a + b : op == Op::SUB ? a - b : a * b));
          DISPATCH();
        }
        arithInto(op, x, y, dst);
        DISPATCH();
      }
      // Combines the top of stack with a local in place; the top slot is both the left operand and
      // the output.
      CASE(ARITHSL)
        arithInto(Op(in.c()), sp[-1], base[in.a()], sp[-1]);
        DISPATCH();
      // Updates the top of stack in place with an immediate. MOD is inline only for a positive
      // immediate, where C++ truncation gives -7 % 3 = -1. DIV, other ops and non-integer tops go
      // to arithInto.
      CASE(ARITHSI) {
        Value& x = sp[-1];
        SQInteger y = in.c();
        if (x.type == OT_INTEGER) {
          Op op = Op(in.b());
          uint32_t a = uint32_t(x.i()), b = uint32_t(y);
          switch (op) {
            case Op::ADD: x.u.nInteger = SQInteger(a + b); DISPATCH();
            case Op::SUB: x.u.nInteger = SQInteger(a - b); DISPATCH();
            case Op::MUL: x.u.nInteger = SQInteger(a * b); DISPATCH();
            case Op::MOD:
              if (y > 0) {
                x.u.nInteger = x.i() % y;
                DISPATCH();
              }
              break;
            default: break;
          }
        }
        arithInto(Op(in.b()), x, Value(y), x);
        DISPATCH();
      }
      CASE(MOVELOCAL)
        base[in.c()] = base[in.b()];
        DISPATCH();
      // c holds the comparison opcode, and a bool is pushed.
      CASE(CMPLL) *sp++ = Value(comparison(Op(in.c()), base[in.a()], base[in.b()])); DISPATCH();
      CASE(CMPLI) {
        const Value& x = base[in.a()];
        // A non-integer local is compared against the immediate wrapped as an integer value, so a
        // float local takes the mixed-number path.
        bool r = x.type == OT_INTEGER ? intComparison(Op(in.b()), x.i(), in.c())
                                      : comparison(Op(in.b()), x, Value(SQInteger(in.c())));
        *sp++ = Value(r);
        DISPATCH();
      }
      // b packs the second local in bits 0 to 7, the comparison opcode in bits 8 to 14 and
      // kInvertJump in bit 15; c is the target. For example, b = 0x8000 | (opcode << 8) | 3
      // compares against base[3] and jumps when the test holds.
      CASE(JCMPLL) {
        const Value& x = base[in.a()];
        const Value& y = base[in.b() & kSlotMask];
        Op op = Op((in.b() & ~kInvertJump) >> 8);
        bool r = x.type == OT_INTEGER && y.type == OT_INTEGER ? intComparison(op, x.i(), y.i()) : comparison(op, x, y);
        // Jumps when r equals whether kInvertJump is set, so with the bit clear a false comparison
        // jumps.
        COMPARE_JUMP(r, in.c())
        DISPATCH();
      }
      // c holds the integer operand, so the jump target is in the c of the following instruction
      // word. When the jump is not taken, pc++ steps over that word.
      CASE(JCMPLI) {
        const Value& x = base[in.a()];
        Op op = Op(in.b() & ~kInvertJump);
        bool r = x.type == OT_INTEGER ? intComparison(op, x.i(), in.c()) : comparison(op, x, Value(SQInteger(in.c())));
        COMPARE_JUMP(r, pc->c) else pc++;
        DISPATCH();
      }
      // Steps the local by +1, or by -1 when kDecrement is set, then compares it with the
      // immediate; the target sits in the next word as for JCMPLI. Integers wrap in 32 bits, and
      // other types add the step through arithInto.
      CASE(INCJCMPLI) {
        Value& x = base[in.a()];
        Op op = Op(in.b() & ~(kInvertJump | kDecrement));
        SQInteger delta = (in.b() & kDecrement) ? -1 : 1;
        bool r;
        if (x.type == OT_INTEGER) {
          x.u.nInteger = SQInteger(uint32_t(x.i()) + uint32_t(delta));
          r = intComparison(op, x.i(), in.c());
        } else {
          arithInto(Op::ADD, x, Value(delta), x);
          r = comparison(op, x, Value(SQInteger(in.c())));
        }
        COMPARE_JUMP(r, pc->c) else pc++;
        DISPATCH();
      }
      // Always steps the local by +1 and compares it with the local named in the low byte of b,
      // using the same b layout and target in c as JCMPLL.
      CASE(INCJCMPLL) {
        Value& x = base[in.a()];
        const Value& y = base[in.b() & kSlotMask];
        Op op = Op((in.b() & ~kInvertJump) >> 8);
        bool r;
        if (x.type == OT_INTEGER && y.type == OT_INTEGER) {
          x.u.nInteger = SQInteger(uint32_t(x.i()) + 1u);
          r = intComparison(op, x.i(), y.i());
        } else {
          arithInto(Op::ADD, x, Value(SQInteger(1)), x);
          r = comparison(op, x, y);
        }
        COMPARE_JUMP(r, in.c())
        DISPATCH();
      }
      CASE(SETLOCALPOP)
        base[in.c()] = std::move(sp[-1]);
        sp--;
        DISPATCH();
      // outers holds the values captured when CLOSURE built this function, indexed by c.
      CASE(GETFREE) *sp++ = cl->outers[size_t(in.c())]; DISPATCH();
      CASE(GETTHIS) *sp++ = base[0]; DISPATCH();
      CASE(GETROOT) *sp++ = root; DISPATCH();
      // Looks a literal name up in this (slot 0) and then in the root table. An existing table
      // slot or instance field is read directly unless it holds a weak reference. GETNAMECALLEE
      // also pushes this after the value, ready for a call.
      CASE(GETNAMECALLEE)
      CASE(GETNAME) {
        const Value& key = K[in.c()];
        Value* v = base[0].type == OT_TABLE      ? base[0].table()->findString(key.str())
                   : base[0].type == OT_INSTANCE ? base[0].instance()->fieldSlot(key.str())
                                                 : nullptr;
        if (v && v->type != OT_WEAKREF) {
          *sp++ = *v;
          if (in.op() == Op::GETNAMECALLEE) *sp++ = base[0];
          DISPATCH();
        }
        Value out;
        // The root table is tried only when get on this fails, and only if root is a table.
        if (!get(base[0], key, out) && !(root.type == OT_TABLE && get(root, key, out))) raiseIndexError(key);
        *sp++ = std::move(out);
        if (in.op() == Op::GETNAMECALLEE) *sp++ = base[0];
        break;
      }
      // Writes the top value to the literal name and leaves it on the stack. An existing slot in
      // this is overwritten directly; otherwise set is tried on this and then on the root table.
      CASE(SETNAME) {
        const Value& key = K[in.c()];
        Value* v = base[0].type == OT_TABLE      ? base[0].table()->findString(key.str())
                   : base[0].type == OT_INSTANCE ? base[0].instance()->fieldSlot(key.str())
                                                 : nullptr;
        if (v) {
          *v = sp[-1];
          DISPATCH();
        }
        if (!set(base[0], key, sp[-1]) && !(root.type == OT_TABLE && set(root, key, sp[-1]))) {
          raiseIndexError(key);
        }
        DISPATCH();
      }
      // Replaces the object and key on top with the looked-up value, using the same array and
      // table fast paths as GETLL.
      CASE(GET) {
        Value* o = sp - 2;
        if (o[0].type == OT_ARRAY && o[1].type == OT_INTEGER) {
          Array* a = o[0].array();
          SQInteger i = o[1].i();
          if (a->validIndex(i) && a->items[size_t(i)].type != OT_WEAKREF) {
            o[0] = a->items[size_t(i)];
            POP1();
            DISPATCH();
          }
        } else if (o[0].type == OT_TABLE && o[1].type == OT_STRING) {
          Value* v = o[0].table()->findString(o[1].str());
          if (v && v->type != OT_WEAKREF) {
            o[0] = Value(*v);
            POP1();
            DISPATCH();
          }
        }
        Value out;
        if (!get(o[0], o[1], out)) raiseIndexError(o[1]);
        o[0] = std::move(out);
        POP1();
        break;
      }
      // Indexes the top of stack in place with literal c, reading table slots and instance fields
      // directly.
      CASE(GETK) {
        Value* v = sp[-1].type == OT_TABLE      ? sp[-1].table()->findString(K[in.c()].str())
                   : sp[-1].type == OT_INSTANCE ? sp[-1].instance()->fieldSlot(K[in.c()].str())
                                                : nullptr;
        if (v && v->type != OT_WEAKREF) {
          sp[-1] = Value(*v);
          DISPATCH();
        }
        Value out;
        if (!get(sp[-1], K[in.c()], out)) raiseIndexError(K[in.c()]);
        sp[-1] = std::move(out);
        break;
      }
      // For instances, the class members table maps the name to an integer. kFieldFlag marks a
      // field, and the bits under kIndexMask give its index, which must be below nfields; methods
      // and out-of-range indices fall back to get.
      CASE(GETLOCALK) {
        const Value& obj = base[in.a()];
        if (obj.type == OT_INSTANCE) {
          Instance* inst = obj.instance();
          if (Value* idx = inst->cls->members->findString(K[in.c()].str())) {
            if ((idx->i() & Class::kFieldFlag) && (idx->i() & Class::kIndexMask) < inst->nfields) {
              const Value& fv = inst->fields[idx->i() & Class::kIndexMask];
              if (fv.type != OT_WEAKREF) {
                *sp++ = fv;
                DISPATCH();
              }
            }
          }
        }
        Value out;
        if (!get(obj, K[in.c()], out)) raiseIndexError(K[in.c()]);
        *sp++ = std::move(out);
        break;
      }
      // The stack holds object, key and value. The table fast path only overwrites keys that
      // already exist, so new keys go through set. STORE_RESULT then leaves the value as the
      // result or, for SETPOP, pops all three.
      CASE(SET)
      CASE(SETPOP) {
        Value* o = sp - 3;
        Value* slot;
        if (o[0].type == OT_ARRAY && o[1].type == OT_INTEGER && o[0].array()->validIndex(o[1].i())) {
          o[0].array()->items[size_t(o[1].i())] = o[2];
        } else if (o[0].type == OT_TABLE && o[1].type == OT_STRING &&
                   (slot = o[0].table()->findString(o[1].str())) != nullptr) {
          *slot = o[2];
        } else if (!set(o[0], o[1], o[2])) {
          raiseIndexError(o[1]);
        }
        STORE_RESULT(o, Op::SETPOP);
      }
      // A plain table without a delegate gets the slot directly; tables with a delegate and all
      // other types go through the VM's newSlot.
      CASE(NEWSLOT)
      CASE(NEWSLOTPOP) {
        Value* o = sp - 3;
        if (o[0].type == OT_TABLE && o[1].type == OT_STRING && !o[0].table()->delegate) {
          o[0].table()->newSlot(o[1], o[2]);
        } else {
          newSlot(o[0], o[1], o[2], false);
        }
        STORE_RESULT(o, Op::NEWSLOTPOP);
      }
      // Replaces the object and key with the value that deleteSlot reports.
      CASE(DELETE) {
        Value* o = sp - 2;
        Value out;
        deleteSlot(o[0], o[1], out);
        o[0] = std::move(out);
        POP1();
        break;
      }
      // Leaves the function in the object's slot and the self to call it with just above.
      // GETMETHOD consumes object and key, GETMETHODK only the object, so sp = o + 2 grows the
      // stack by one for the latter.
      CASE(GETMETHOD)
      CASE(GETMETHODK) {
        bool keyOnStack = in.op() == Op::GETMETHOD;
        Value* o = keyOnStack ? sp - 2 : sp - 1;
        const Value& key = keyOnStack ? o[1] : K[in.c()];
        Value fn, self;
        // A member found on a class is called with the current this, not the class; a default
        // class delegate method gets the class itself.
        if (o[0].type == OT_CLASS) {
          if (o[0].cls()->get(key, fn)) {
            self = base[0];
          } else if (getDefaultDelegate(DD_CLASS, key, fn)) {
            self = o[0];
          } else {
            raiseIndexError(key);
          }
        } else {
          if (!get(o[0], key, fn)) raiseIndexError(key);
          self = std::move(o[0]);
        }
        o[0] = std::move(fn);
        o[1] = std::move(self);
        sp = o + 2;
        break;
      }
      CASE(DUP) *sp = sp[-1]; sp++; DISPATCH();
      CASE(DUP2)
        sp[0] = sp[-2];
        sp[1] = sp[-1];
        sp += 2;
        DISPATCH();
      CASE(POP) POP1(); DISPATCH();
      // Truncates the stack to b slots above base, nulling everything above.
      CASE(SETTOP) popTo(sp, base + in.b()); DISPATCH();
      CASE(ADD)
      CASE(SUB)
      CASE(MUL)
      CASE(DIV)
      CASE(MOD) {
        // The opcode's offset from ADD also indexes arith, so ADD to MOD must stay contiguous and
        // in this order. For example, integer 7 MOD 3 takes the second branch and gives 1, while 7
        // DIV 0 fails the positive-divisor test and goes to arith.
        Value* o = sp - 2;
        int op = int(in.op()) - int(Op::ADD);
        if (bothInt(o) && op < kFirstDividingOp) {
          uint32_t x = uint32_t(o[0].i()), y = uint32_t(o[1].i());
          o[0].u.nInteger = SQInteger(op == 0 ? x + y : op == 1 ? x - y : x * y);
        } else if (bothInt(o) && o[1].i() > 0) {
          o[0].u.nInteger = op == kFirstDividingOp ? o[0].i() / o[1].i() : o[0].i() % o[1].i();
        } else if (o[0].type == OT_FLOAT && o[1].type == OT_FLOAT && op < kFirstDividingOp) {
          float x = o[0].f(), y = o[1].f();
          o[0].u.fFloat = op == 0 ? x + y : op == 1 ? x - y : x * y;
        } else {
          Value out;
          arith(op, o[0], o[1], out);
          o[0] = std::move(out);
        }
        POP1();
        DISPATCH();
      }
      CASE(BAND)
      CASE(BOR)
      CASE(BXOR)
      CASE(SHL)
      CASE(SHR)
      CASE(USHR) {
        Value* o = sp - 2;
        // Both operands must be integers; there is no float or metamethod path.
        if (!bothInt(o)) raise("bitwise op between '%s' and '%s'", typeName(o[0].type), typeName(o[1].type));
        SQInteger r = bitwise(in.op(), o[0].i(), o[1].i());
        o[0].u.nInteger = r;
        POP1();
        DISPATCH();
      }
      CASE(EQ)
      CASE(NE) {
        Value* o = sp - 2;
        // The equals result is compared with the opcode, so NE inverts it and equal operands give
        // false.
        bool r = equals(o[0], o[1]) == (in.op() == Op::EQ);
        o[0] = Value(r);
        POP1();
        DISPATCH();
      }
      CASE(LT)
      CASE(LE)
      CASE(GT)
      CASE(GE) {
        Value* o = sp - 2;
        bool r = comparison(in.op(), o[0], o[1]);
        o[0] = Value(r);
        POP1();
        DISPATCH();
      }
      CASE(JLT)
      CASE(JLE)
      CASE(JGT)
      CASE(JGE) {
        Value* o = sp - 2;
        // The assert checks only that both ranges span the same distance; each Jxx maps to the
        // comparison at the same offset from LT.
        static_assert(int(Op::JGE) - int(Op::JLT) == int(Op::GE) - int(Op::LT), "compare-jumps mirror comparisons");
        // Both operands are popped before the jump, which is taken when the result equals the a
        // flag.
        bool r = comparison(Op(int(in.op()) - int(Op::JLT) + int(Op::LT)), o[0], o[1]);
        POP1();
        POP1();
        if (r == (in.a() != 0)) JUMP_COUNTED(in.c());
        DISPATCH();
      }
      CASE(JEQ)
      CASE(JNE) {
        Value* o = sp - 2;
        bool r = equals(o[0], o[1]) == (in.op() == Op::JEQ);
        POP1();
        POP1();
        if (r == (in.a() != 0)) JUMP_COUNTED(in.c());
        DISPATCH();
      }
      CASE(NEG) {
        Value& v = sp[-1];
        if (v.type == OT_INTEGER) {
          // The negation is done in uint32_t, so it wraps modulo 2^32 like the other inline
          // integer arithmetic.
          v.u.nInteger = SQInteger(0u - uint32_t(v.i()));
        } else if (v.type == OT_FLOAT) {
          v.u.fFloat = -v.f();
        } else {
          Value out;
          // Other types need an MT_UNM metamethod; without one an error is raised.
          if (!callMetamethod(v, MT_UNM, nullptr, 0, out)) raise("attempt to negate a %s", typeName(v.type));
          v = std::move(out);
        }
        DISPATCH();
      }
      CASE(NOT) sp[-1] = Value(isFalse(sp[-1])); DISPATCH();
      CASE(BNOT)
        if (sp[-1].type != OT_INTEGER) raise("attempt to perform a bitwise op on a %s", typeName(sp[-1].type));
        // Complements the full SQInteger, not just the low 32 bits as the two-operand bitwise ops
        // do.
        sp[-1].u.nInteger = ~sp[-1].i();
        DISPATCH();
      CASE(TYPEOF) sp[-1] = typeOf(sp[-1]); DISPATCH();
      CASE(CLONE) {
        Value out;
        clone(sp[-1], out);
        sp[-1] = std::move(out);
        break;
      }
      // sp and pc are saved first because the generator runs above this frame.
      CASE(RESUME) {
        if (sp[-1].type != OT_GENERATOR) {
          raise("trying to resume a '%s',only genenerator can be resumed", typeName(sp[-1].type));
        }
        Value g = sp[-1], out;
        SAVE_SP();
        ci->pc = pc;
        resumeGenerator(g.generator(), out);
        sp[-1] = std::move(out);
        break;
      }
      // The stack holds the key and then the container. An existing string key in a table is found
      // directly; otherwise rawIn decides.
      CASE(IN) {
        Value* o = sp - 2;
        bool r = (o[1].type == OT_TABLE && o[0].type == OT_STRING && o[1].table()->findString(o[0].str())) ||
                 rawIn(o[1], o[0]);
        o[0] = Value(r);
        POP1();
        DISPATCH();
      }
      CASE(INSTANCEOF) {
        Value* o = sp - 2;
        if (o[1].type != OT_CLASS || o[0].type != OT_INSTANCE) {
          raise("cannot apply instanceof between a %s and a %s", typeName(o[1].type), typeName(o[0].type));
        }
        bool r = o[0].instance()->instanceOf(o[1].cls());
        o[0] = Value(r);
        POP1();
        DISPATCH();
      }
      // a - 1 is the step, so a = 2 increments and a = 0 decrements. b chooses what is pushed: 0
      // the new value, 1 the old one, anything else nothing. Example: with local 5, a = 2 and b =
      // 1, the local becomes 6 and 5 is pushed.
      CASE(INCLOCAL) {
        Value& v = base[in.c()];
        if (v.type == OT_INTEGER) {
          SQInteger old = v.i();
          v.u.nInteger = SQInteger(uint32_t(old) + uint32_t(in.a() - 1));
          if (in.b() == 0) (sp++)->setInt(v.i());
          else if (in.b() == 1) (sp++)->setInt(old);
          DISPATCH();
        }
        Value old = v, out;
        // The arith index is 0 (ADD) for a = 2 and 1 (SUB) otherwise.
        arith(in.a() == 2 ? 0 : 1, old, Value(SQInteger(1)), out);
        v = out;
        if (in.b() == 0) *sp++ = std::move(out);
        else if (in.b() == 1) *sp++ = std::move(old);
        break;
      }
      // Uses the same a and b encoding as INCLOCAL on o[0][o[1]], but the object and key are
      // always replaced by one result; any b other than 1 yields the new value.
      CASE(INCFIELD) {
        Value* o = sp - 2;
        Value old, out;
        if (!get(o[0], o[1], old)) raiseIndexError(o[1]);
        if (old.type == OT_INTEGER) out.setInt(SQInteger(uint32_t(old.i()) + uint32_t(in.a() - 1)));
        else arith(in.a() == 2 ? 0 : 1, old, Value(SQInteger(1)), out);
        if (!set(o[0], o[1], out)) raiseIndexError(o[1]);
        o[0] = in.b() == 1 ? std::move(old) : std::move(out);
        POP1();
        break;
      }
      // Reads the literal name from this, falling back to the root table, and writes the stepped
      // value back where it was found. Any b other than 1 pushes the new value.
      CASE(INCNAME) {
        const Value& key = K[in.c()];
        Value old, out;
        bool onRoot = false;
        if (!get(base[0], key, old)) {
          if (!(root.type == OT_TABLE && get(root, key, old))) raiseIndexError(key);
          onRoot = true;
        }
        arith(in.a() == 2 ? 0 : 1, old, Value(SQInteger(1)), out);
        if (!set(onRoot ? root : base[0], key, out)) raiseIndexError(key);
        *sp++ = in.b() == 1 ? std::move(old) : std::move(out);
        break;
      }
      // After the jump, the stack is cut to b slots above base, discarding the temporaries of the
      // scope being left.
      CASE(JMP)
        JUMP_COUNTED(in.c());
        popTo(sp, base + in.b());
        DISPATCH();
      // JZ and JNZ pop the condition on both paths. The KEEP forms below leave it on the stack as
      // the expression result when they jump and pop it otherwise, and their jumps are not counted
      // as steps.
      CASE(JZ)
        if (isFalse(sp[-1])) JUMP_COUNTED(in.c());
        POP1();
        DISPATCH();
      CASE(JNZ)
        if (!isFalse(sp[-1])) JUMP_COUNTED(in.c());
        POP1();
        DISPATCH();
      CASE(JZKEEP)
        if (isFalse(sp[-1])) JUMP_TO(in.c());
        else POP1();
        DISPATCH();
      CASE(JNZKEEP)
        if (!isFalse(sp[-1])) JUMP_TO(in.c());
        else POP1();
        DISPATCH();
      // The function sits nargs + 1 slots below the top, with its arguments above it. Each call
      // counts one step, and pc is saved so a return resumes after this instruction.
      CASE(CALL)
      CASE(TAILCALL) {
        SQInteger nargs = in.a();
        Value* fslot = sp - nargs - 1;
        ci->pc = pc;
        countStep();
        SQInteger funcIdx = fslot - stack;
        // TAILCALL never takes this inline path.
        if (in.op() == Op::CALL && fslot->type == OT_CLOSURE) {
          Closure* callee = fslot->closure();
          FuncProto* p = callee->fp();
          if (nargs == p->nparams && !p->generator && callee->env.type == OT_NULL && nframes < kMaxFrames &&
              funcIdx + 1 + p->maxStack + kNativeStackMargin * 4 < kMaxStack) {
            // Common case inline: exact argument count, no environment binding.
            ci->sp = funcIdx + 1;
            // The new frame's base is just above the function slot, so the arguments become its
            // first locals. The caller's sp was set to funcIdx + 1, so after the return the
            // result, written into the function slot, is the caller's top value.
            Frame& f = frames[nframes++];
            f = Frame{p->code.data(), callee, nullptr, nullptr, funcIdx + 1, funcIdx + 1 + nargs, 0, 0,
                      SQInteger(traps.size()), false, false};
            // top marks the end of the callee's stack window, and stackHigh keeps the highest
            // value seen.
            top = f.base + p->maxStack;
            if (top > stackHigh) stackHigh = top;
            ci = &f;
            cl = callee;
            base = stack + f.base;
            sp = base + nargs;
            pc = code = p->code.data();
            K = p->literals.data();
            DISPATCH();
          }
        }
        // A tail call reuses the frame only when the current frame is not an entry, keeps its
        // result, is not a generator and has no varargs, and the callee is a non-generator
        // closure.
        if (in.op() == Op::TAILCALL && fslot->type == OT_CLOSURE && !ci->entry && !ci->discardResult &&
            !ci->gen && !fslot->closure()->fp()->generator && ci->vargsCount == 0) {
          // Reuse the caller's frame: move callee and arguments down to base - 1.
          SQInteger dst = ci->base - 1;
          // The old frame's window is cleared up to its maxStack so no stale values stay
          // referenced.
          Value* limit = stack + ci->base + cl->fp()->maxStack;
          // Keeps the outgoing function referenced until the new frame is set up, because the loop
          // below overwrites its slot.
          Value caller = std::move(stack[dst]);
          for (SQInteger i = 0; i <= nargs; i++) stack[dst + i] = std::move(stack[funcIdx + i]);
          for (Value* p = stack + dst + nargs + 1; p < limit; p++) p->setNull();
          // Traps pushed by the replaced frame are dropped, since that frame no longer exists.
          if (SQInteger(traps.size()) > ci->trapBase) traps.resize(size_t(ci->trapBase));
          nframes--;
          top = dst + 1 + nargs;
          pushScriptFrame(stack[dst].closure(), dst, nargs, false);
          LOAD_FRAME();
          break;
        }
        // Non-generator closures that the inline path rejected go through pushScriptFrame. Other
        // callables and generators go to startCall.
        ci->sp = funcIdx + 1;
        if (fslot->type == OT_CLOSURE && !fslot->closure()->fp()->generator) {
          pushScriptFrame(fslot->closure(), funcIdx, nargs, false);
          LOAD_FRAME();
          DISPATCH();
        }
        Value out;
        bool pushed = false;
        // startCall either pushes a frame (pushed) or completes the call and returns its value in
        // out, which replaces the function slot once the arguments are cleared.
        startCall(funcIdx, nargs, pushed, out);
        if (pushed) {
          LOAD_FRAME();
          break;
        }
        top = ci->base + cl->fp()->maxStack;
        popTo(sp, fslot + 1);
        *fslot = std::move(out);
        break;
      }
      CASE(RETURN)
      do_return : {
        // The inline return needs a script caller, a kept result, no generator, no varargs and no
        // traps left by this frame; otherwise the general path below runs.
        if (!ci->entry && !ci->discardResult && !ci->gen && ci->vargsCount == 0 &&
            SQInteger(traps.size()) == ci->trapBase) {
          // Common case inline: back to a script caller.
          Value* funcSlot = base - 1;
          // The return value is the top slot. The slots beneath it down to base are nulled, and
          // the value moves into the callee's function slot, which becomes the caller's top
          // because the caller's sp was saved as funcIdx + 1.
          Value* retSlot = --sp;
          popTo(sp, base);
          nframes--;
          ci = &frames[nframes - 1];
          *funcSlot = std::move(*retSlot);
          cl = ci->closure;
          FuncProto* p = cl->fp();
          top = ci->base + p->maxStack;
          base = stack + ci->base;
          sp = stack + ci->sp;
          pc = ci->pc;
          code = p->code.data();
          K = p->literals.data();
          DISPATCH();
        }
        Value ret = std::move(sp[-1]);
        POP1();
        // A returning generator is finished: it is marked dead and its saved state is cleared.
        if (ci->gen) {
          ci->gen->state = Generator::kDead;
          ci->gen->saved.clear();
        }
        bool isEntry = ci->entry;
        bool discard = ci->discardResult;
        SQInteger funcIdx = ci->base - 1;
        // An entry frame ends run. The value goes to result, or with discardResult the function
        // slot's content does. A non-entry frame with discardResult leaves the function slot as it
        // is.
        if (isEntry) {
          result = discard ? stack[funcIdx] : std::move(ret);
          popFrame(sp - stack);
          return;
        }
        popFrame(sp - stack);
        if (!discard) stack[funcIdx] = std::move(ret);
        LOAD_FRAME();
        break;
      }
      CASE(RETURNNULL) {
        (sp++)->setNull();
        goto do_return;
      }
      // The stack holds the default parameter values and then the captured free values, with the
      // last one on top. Both groups are popped from the top, so index i gets the right value.
      // Example: with 2 defaults and 1 free name, [d0, d1, f0] gives outers = {f0} and defaults =
      // {d0, d1}.
      CASE(CLOSURE) {
        FuncProto* p = cl->fp()->children[size_t(in.c())].proto();
        Closure* c = new Closure(shared, p);
        Value cv(OT_CLOSURE, c);
        size_t nfree = p->freeNames.size();
        c->outers.resize(nfree);
        for (size_t i = nfree; i-- > 0;) {
          c->outers[i] = std::move(sp[-1]);
          sp--;
        }
        c->defaults.resize(size_t(p->ndefaults));
        for (size_t i = size_t(p->ndefaults); i-- > 0;) {
          c->defaults[i] = std::move(sp[-1]);
          sp--;
        }
        *sp++ = std::move(cv);
        break;
      }
      CASE(NEWTABLE) *sp++ = Value(OT_TABLE, new Table(shared, in.c())); DISPATCH();
      CASE(NEWARRAY) {
        Array* a = new Array(shared, 0);
        // c only reserves room for the elements that later APPENDs add; the array starts empty.
        a->items.reserve(size_t(in.c()));
        *sp++ = Value(OT_ARRAY, a);
        DISPATCH();
      }
      // Appends the top value to the array just below it and pops it, leaving the array.
      CASE(APPEND)
        sp[-2].array()->items.push_back(std::move(sp[-1]));
        sp--;
        DISPATCH();
      // The stack holds table, key and value. Key and value are both popped, leaving the table,
      // and a null key is rejected.
      CASE(TABLESLOT) {
        Value* o = sp - 3;
        if (o[1].isNull()) raise("null cannot be used as index");
        o[0].table()->newSlot(o[1], o[2]);
        POP1();
        POP1();
        DISPATCH();
      }
      // Flag b means attributes are on top, and flag a means a base class lies below them. Both
      // are popped before the class is created, and the base must be a class.
      CASE(NEWCLASS) {
        Value attrs, baseClass;
        if (in.b()) {
          attrs = std::move(sp[-1]);
          sp--;
        }
        if (in.a()) {
          baseClass = std::move(sp[-1]);
          sp--;
          if (baseClass.type != OT_CLASS) raise("trying to inherit from a %s", typeName(baseClass.type));
        }
        Class* c = newClass(in.a() ? baseClass.cls() : nullptr, attrs);
        Value cv(OT_CLASS, c);
        c->refs--;
        *sp++ = std::move(cv);
        break;
      }
      // The stack holds the class, the attributes when b is set, the key and the value. Everything
      // except the class is popped afterwards.
      CASE(CLASSMEMBER) {
        Value* o = sp - (in.b() ? 4 : 3);
        Value attrs = in.b() ? o[1] : Value();
        const Value& key = sp[-2];
        const Value& val = sp[-1];
        classMember(o[0].cls(), key, val, attrs, in.a() != 0);
        popTo(sp, o + 1);
        break;
      }
      // setDelegate is given the top value and the one below it, and the top value then replaces
      // both.
      CASE(DELEGATE) {
        Value* o = sp - 2;
        setDelegate(o[1], o[0]);
        o[0] = std::move(o[1]);
        POP1();
        DISPATCH();
      }
      // Replaces a table with its delegate or a class with its base, or with null when there is
      // none.
      CASE(PARENT) {
        Value& v = sp[-1];
        if (v.type == OT_TABLE) {
          Table* d = v.table()->delegate;
          v = d ? Value(OT_TABLE, d) : Value();
        } else if (v.type == OT_CLASS) {
          Class* b = v.cls()->base;
          v = b ? Value(OT_CLASS, b) : Value();
        } else {
          raise("the %s type doesn't have a parent slot", typeName(v.type));
        }
        DISPATCH();
      }
      // Four consecutive locals starting at a hold the container, key, value and iteration state;
      // for arrays the state is the next index. FOREACHLOOP first clears the body's temporaries
      // above b.
      CASE(FOREACH)
      CASE(FOREACHLOOP) {
        bool atBottom = in.op() == Op::FOREACHLOOP;
        if (atBottom) popTo(sp, base + in.b());
        Value* slots = base + in.a();
        bool produced;
        if (slots[0].type == OT_ARRAY) {  // nothing here can re-enter, so no frame save
          Array* a = slots[0].array();
          SQInteger i = slots[3].i();
          // Weak references in the array are dereferenced before being stored as the loop value.
          produced = a->validIndex(i);
          if (produced) {
            slots[1].setInt(i);
            const Value& item = a->items[size_t(i)];
            if (item.type == OT_WEAKREF) slots[2] = derefWeak(item);
            else slots[2] = item;
            slots[3].u.nInteger = i + 1;
          }
        } else {
          // Other containers go through foreachNext, which may run code, so sp and pc are saved
          // first.
          SAVE_SP();
          ci->pc = pc;
          produced = foreachNext(slots);
        }
        // FOREACH leaves the loop when done; FOREACHLOOP goes back to the body
        // while elements remain.
        if (produced == atBottom) {
          if (atBottom) countStep();  // the bottom fetch always goes back
          // FOREACH with no element left has produced = false = atBottom, so it jumps out to c.
          // FOREACHLOOP with an element has produced = true = atBottom, so it jumps back to c.
          JUMP_TO(in.c());
        }
        DISPATCH();
      }
      // The yielded value is popped into result and run returns; yieldGenerator receives the stack
      // height below it.
      CASE(YIELD) {
        if (!ci->gen) raise("yield outside a generator");
        result = std::move(sp[-1]);
        sp--;
        ci->pc = pc;
        yieldGenerator(ci, sp - stack);
        return;
      }
      // A trap records the frame index, the stack height b slots above base and the handler
      // address at c.
      CASE(PUSHTRAP) traps.push_back(Trap{nframes - 1, ci->base + in.b(), code + in.c()}); DISPATCH();
      CASE(POPTRAP) traps.pop_back(); DISPATCH();
      CASE(THROW) raiseValue(sp[-1]);
      CASE(VARGC) (sp++)->setInt(ci->vargsCount); DISPATCH();
      // Replaces the numeric index on top with the variadic argument at that position, counted
      // from the frame's vargsBase. Indices outside 0 to vargsCount - 1 raise an error.
      CASE(VARGV) {
        Value& idx = sp[-1];
        if (ci->vargsCount == 0) raise("the function doesn't have var args");
        if (!idx.isNumber()) raise("indexing 'vargv' with %s", typeName(idx.type));
        SQInteger i = idx.toInt();
        if (i < 0 || i >= ci->vargsCount) raise("vargv index out of range");
        idx = vargs[size_t(ci->vargsBase + i)];
        break;
      }
    }
  }
  } catch (...) {
    // Records pc so the frame shows where the exception left the loop; rethrowing then passes the
    // exception on unchanged.
    ci->pc = pc;
    throw;
  }
#undef CASE
#undef DISPATCH
#undef LOAD_FRAME
#undef SAVE_SP
#undef POP1
#undef JUMP_TO
#undef JUMP_COUNTED
#undef COMPARE_JUMP
#undef STORE_RESULT
}

}  // namespace sq
