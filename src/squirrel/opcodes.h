// The one list of opcodes, shared by the compiler, the dispatch loop and the
// disassembler. The VM is stack based: each frame owns a fixed window of
// maxStack slots (this, parameters, locals, then expression temporaries).
// OP(name, stack effect description)
#define SQ_OPCODES(OP) \
  OP(LOADNULL, "-> null") \
  OP(LOADBOOL, "-> a!=0") \
  OP(LOADINT, "-> c") \
  OP(LOADFLOAT, "-> bits of c") \
  OP(LOADK, "-> literal c") \
  OP(GETLOCAL, "-> local c") \
  OP(GETLOCAL2, "-> local a, local b") \
  OP(GETLOCALCALLEE, "-> local c, this") \
  OP(GETLL, "-> local a [local b]") \
  OP(SETLL, "v -> v; local a [local b] = v") \
  OP(SETLLPOP, "v -> ; local a [local b] = v") \
  OP(ARITHLL, "-> local a (op c) local b") \
  OP(ARITHLI, "-> local a (op b) integer c") \
  OP(ARITHLLTO, "local (c >> 8) = local a (op c & 255) local b") \
  OP(ARITHSL, "x -> x (op c) local a") \
  OP(ARITHSI, "x -> x (op b) integer c") \
  OP(MOVELOCAL, "local c = local b") \
  OP(CMPLL, "-> local a (comparison c) local b") \
  OP(CMPLI, "-> local a (comparison b) integer c") \
  OP(JCMPLL, "jump c unless local a (comparison (b >> 8) & 127) local (b & 255); b & 0x8000: jump if") \
  OP(JCMPLI, "jump unless local a (comparison b & 0x7FFF) integer c (b & 0x8000: jump if); next word holds the target") \
  OP(INCJCMPLI, "local a += (b & 0x4000 ? -1 : 1), then as JCMPLI") \
  OP(INCJCMPLL, "local a += 1, then as JCMPLL") \
  OP(SETLOCAL, "v -> v; local c = v") \
  OP(SETLOCALPOP, "v -> ; local c = v") \
  OP(GETFREE, "-> free variable c") \
  OP(GETTHIS, "-> this") \
  OP(GETROOT, "-> root table") \
  OP(GETNAME, "-> this.literal c, root fallback") \
  OP(GETNAMECALLEE, "-> this.literal c (root fallback), this") \
  OP(SETNAME, "v -> v; this.literal c = v, root fallback") \
  OP(GET, "o k -> o[k]") \
  OP(GETK, "o -> o[literal c]") \
  OP(GETLOCALK, "-> local a [literal c]") \
  OP(SET, "o k v -> v") \
  OP(NEWSLOT, "o k v -> v") \
  OP(DELETE, "o k -> old") \
  OP(GETMETHOD, "o k -> f this") \
  OP(GETMETHODK, "o -> f this (key literal c)") \
  OP(DUP, "v -> v v") \
  OP(DUP2, "a b -> a b a b") \
  OP(POP, "v ->") \
  OP(SETTOP, "drop to stack depth b (scope end)") \
  OP(ADD, "a b -> a+b") \
  OP(SUB, "a b -> a-b") \
  OP(MUL, "a b -> a*b") \
  OP(DIV, "a b -> a/b") \
  OP(MOD, "a b -> a%b") \
  OP(BAND, "a b -> a&b") \
  OP(BOR, "a b -> a|b") \
  OP(BXOR, "a b -> a^b") \
  OP(SHL, "a b -> a<<b") \
  OP(SHR, "a b -> a>>b") \
  OP(USHR, "a b -> a>>>b") \
  OP(EQ, "a b -> a==b") \
  OP(NE, "a b -> a!=b") \
  OP(LT, "a b -> a<b") \
  OP(LE, "a b -> a<=b") \
  OP(GT, "a b -> a>b") \
  OP(GE, "a b -> a>=b") \
  OP(JLT, "a b -> ; jump c unless a<b (a = 1: jump if a<b; likewise for JLE..JNE)") \
  OP(JLE, "a b -> ; jump c unless a<=b") \
  OP(JGT, "a b -> ; jump c unless a>b") \
  OP(JGE, "a b -> ; jump c unless a>=b") \
  OP(JEQ, "a b -> ; jump c unless a==b") \
  OP(JNE, "a b -> ; jump c unless a!=b") \
  OP(NEG, "a -> -a") \
  OP(NOT, "a -> !a") \
  OP(BNOT, "a -> ~a") \
  OP(TYPEOF, "a -> typeof a") \
  OP(CLONE, "a -> clone a") \
  OP(RESUME, "g -> resume g") \
  OP(IN, "k o -> k in o") \
  OP(INSTANCEOF, "a b -> a instanceof b") \
  OP(INCLOCAL, "-> new value; local c += a-1 (a: 0 = -1, 2 = +1); b!=0 pushes old") \
  OP(INCFIELD, "o k -> new or old (b!=0); o[k] += a-1") \
  OP(INCNAME, "-> new or old (b!=0); this.literal c += a-1") \
  OP(JMP, "jump c") \
  OP(JZ, "v -> ; jump c if false") \
  OP(JNZ, "v -> ; jump c if true") \
  OP(JZKEEP, "v -> v and jump c if false, else pop") \
  OP(JNZKEEP, "v -> v and jump c if true, else pop") \
  OP(CALL, "f this args(a-1) -> result") \
  OP(TAILCALL, "f this args(a-1) -> (returns the callee's result)") \
  OP(RETURN, "v -> (returns v)") \
  OP(RETURNNULL, "(returns null)") \
  OP(CLOSURE, "free vars, defaults -> closure of child proto c") \
  OP(NEWTABLE, "-> {} with size hint c") \
  OP(NEWARRAY, "-> [] with capacity c") \
  OP(APPEND, "a v -> a") \
  OP(TABLESLOT, "t k v -> t") \
  OP(NEWCLASS, "[base] [attrs] -> class (a: has base, b: has attributes)") \
  OP(CLASSMEMBER, "c k v [attrs] -> c (a: static, b: has attributes)") \
  OP(DELEGATE, "d t -> t") \
  OP(PARENT, "o -> o.parent") \
  OP(FOREACH, "jump c when done; locals a.. = container, key, value, iterator") \
  OP(YIELD, "v -> (suspends the generator; resume result)") \
  OP(PUSHTRAP, "install a handler at c") \
  OP(POPTRAP, "remove the innermost handler") \
  OP(THROW, "v -> (raises v)") \
  OP(VARGC, "-> vargc") \
  OP(VARGV, "i -> vargv[i]") \
  OP(SETPOP, "o k v -> ; as SET") \
  OP(NEWSLOTPOP, "o k v -> ; as NEWSLOT") \
  OP(FOREACHLOOP, "stack to b, then as FOREACH but jump c when an element was produced")

#include <cstdint>

namespace sq {

// Enumerators follow SQ_OPCODES in list order: LOADNULL is 0 and each entry is one above the
// previous. Reordering the list therefore renumbers every later opcode, and uint8_t caps the list
// at 256 entries.
enum class Op : uint8_t {
// Expands each OP(name, doc) to "name," and drops the description. It is undefined right after, so
// other expansions of the list can reuse the name.
#define SQ_OPCODE_ENUM(name, doc) name,
  SQ_OPCODES(SQ_OPCODE_ENUM)
#undef SQ_OPCODE_ENUM
};

// One instruction with three operands whose meaning depends on op, per the list descriptions. Some
// opcodes pack several values into one field: ARITHLLTO keeps its destination local in c >> 8 and
// its operator in c & 255.
struct Instr {
  Op op;
  // 8 bits, typically a local index, a flag, or for CALL a count covering this plus the arguments
  // (a-1 arguments follow this).
  uint8_t a;
  // 16 bits. JCMPLL packs the comparison in (b >> 8) & 127, the second local in b & 255, and "jump
  // if" in 0x8000. SETTOP uses b as a stack depth.
  uint16_t b;
  // Signed 32 bits: jump targets, literal or child-prototype indexes, and integer constants.
  // LOADFLOAT keeps a float's bit pattern here.
  int32_t c;
};

const char* opName(Op op);

}  // namespace sq
