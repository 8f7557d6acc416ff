// Proves, before a loaded function may run, that it keeps the assumptions the
// dispatch loop makes without checking: operands index existing literals,
// locals, free variables and children; jumps land on instructions; the
// evaluation stack never underflows the frame or outgrows maxStack and has one
// depth wherever paths meet; try handlers nest; the slots that APPEND,
// TABLESLOT, CLASSMEMBER and FOREACH take as array, table, class or iterator
// hold one on every path. The compiler's output always passes.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "function.h"

namespace sq {

// True when the prototype's layout (parameters, locals, lines) and its code
// are sound. `budget` bounds the work spent on hostile input; it is shared by
// all the functions of one stream and decreases as they are checked.
bool isSoundPrototype(const FuncProto& p, long long& budget);

class BytecodeVerifier {
 public:
  BytecodeVerifier(const FuncProto& p, long long& budget) : p_(p), budget_(budget) {}
  bool verify();

 private:
  // What the verifier knows about a stack slot's value.
  enum class Kind : uint8_t { Any, Iterator, Array, Table, Class };
  struct Trap {
    int32_t handler;
    int32_t sp;
    bool operator==(const Trap&) const = default;
  };
  // Where paths that left different numbers of values meet (a `continue`
  // from inside a switch keeps the switch's subject until the loop's next
  // jump trims it), the depth is known only as a range: `slots` are the
  // values present on every path, `overhang` how many more may sit above.
  struct State {
    std::vector<Kind> slots;
    size_t overhang = 0;
    std::vector<Trap> traps;  // innermost last
  };

  bool step(size_t pc, State s);
  bool stepStackOp(const Instr& in, State& s);
  bool stepLocalOp(const Instr& in, State& s);
  bool stepFusedOp(const Instr& in, State& s);
  bool stepConstructorOp(const Instr& in, State& s);
  bool stepControlOp(size_t pc, const Instr& in, State& s, bool& fallsThrough);
  bool jumpsThroughNextWord(size_t pc, const State& s);
  bool flowTo(int64_t target, const State& s);
  bool flowToHandler(const State& s);
  bool merge(size_t pc, const State& s);
  bool spend(const State& s);

  bool pop(State& s, size_t n) const;
  bool push(State& s, Kind k) const;
  bool popPush(State& s, size_t pops, size_t pushes) const;
  static void truncate(State& s, size_t depth);
  static std::optional<Kind> kindFromTop(const State& s, size_t n);
  static Kind topKind(const State& s) { return kindFromTop(s, 1).value_or(Kind::Any); }
  bool isLocal(const State& s, int64_t slot) const { return slot >= 0 && size_t(slot) < s.slots.size(); }
  bool isLiteral(int64_t idx) const { return idx >= 0 && size_t(idx) < p_.literals.size(); }
  bool isStringLiteral(int64_t idx) const;
  // Jumps that the VM does not count against the execution limit may only
  // go forward, so every loop passes through one that it counts.
  static bool isForward(size_t pc, int64_t target) { return target > int64_t(pc); }

  const FuncProto& p_;
  long long& budget_;
  std::vector<std::optional<State>> states_;
  std::vector<size_t> work_;
  std::vector<bool> queued_;
};

}  // namespace sq
