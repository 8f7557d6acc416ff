// Hand-made functions written with the closure writer and read back: code
// that would break the dispatch loop's unchecked assumptions is refused,
// while comparable sound code loads and runs.
#include <functional>

#include "ClosureStreamHarness.h"
#include "closure_writer.h"
#include "vm.h"

namespace closure_test {
namespace {

using sq::Instr;
using sq::Op;

// Stack size that every hand-made function declares; local_variable_outside_the_frame uses it as
// the first slot past the frame.
constexpr SQInteger kStack = 8;

// A program to load: its instructions plus an optional callback that edits the prototype after
// load() has filled in the defaults.
struct HandMade {
  std::vector<Instr> code;
  std::function<void(sq::FuncProto&, sq::SharedState&)> adjust;
};

// Arguments come in the order c, a, b while Instr is built as {o, a, b, c}, so op(Op::JMP, 5, 0,
// 2) jumps to 5 with b = 2.
Instr op(Op o, int32_t c = 0, uint8_t a = 0, uint16_t b = 0) { return Instr{o, a, b, c}; }

class VerifierTest : public ClosureStreamTest {
 protected:
  // Writes a main function with the given code (and adjustments) and tries
  // to read it back.
  SQRESULT load(const HandMade& h) {
    sq::SharedState* ss = v->ss();
    auto* p = new sq::FuncProto();
    sq::Value holder(OT_FUNCPROTO, p);
    p->code = h.code;
    // The only parameter is this; defaults_for_this and parameter_names_and_count_differ
    // contradict it through ndefaults and nparams.
    p->paramNames.push_back(ss->str("this"));
    p->name = ss->str("main");
    p->source = ss->str("hand");
    p->maxStack = kStack;
    // adjust runs after every default is set, so it can override any of them, e.g. maxStack.
    if (h.adjust) h.adjust(*p, *ss);
    MemoryStream s;
    sq::ClosureWriter(MemoryStream::write, &s).writeStream(*p);
    // The proto is written with the closure writer, and those bytes are what the reader must
    // accept or refuse.
    return readFrom(s.bytes);
  }
};

// A foreach over an empty array whose iterator slot is set by `iterator`.
HandMade foreachWith(Instr iterator, std::vector<Instr> body = {}) {
  HandMade h;
  // With this in slot 0, the array, the two nulls and the iterator fill slots 1 to 4, a stack
  // depth of 5.
  h.code = {op(Op::NEWARRAY), op(Op::LOADNULL), op(Op::LOADNULL), iterator};
  size_t loop = h.code.size();
  h.code.push_back(op(Op::FOREACH, 0, 1));
  h.code.insert(h.code.end(), body.begin(), body.end());
  // The JMP back to the FOREACH closes the loop. The FOREACH's exit target c is patched afterwards
  // because it depends on the body length: with an empty body, the FOREACH at 4 exits to the
  // LOADINT 42 at 6.
  h.code.push_back(op(Op::JMP, int32_t(loop), 0, 5));
  h.code[loop].c = int32_t(h.code.size());
  h.code.push_back(op(Op::LOADINT, 42));
  h.code.push_back(op(Op::RETURN));
  return h;
}

// The same loop fetching its next element at the bottom: FOREACHLOOP cuts the
// stack to `keepDepth` and goes back to the body, which pushes one value.
HandMade foreachAtBottomWith(Instr iterator, uint16_t keepDepth = 5) {
  HandMade h;
  // The FOREACH at 4 exits to 7 (set below), the body is the LOADNULL at 5, and the FOREACHLOOP at
  // 6 goes back to 5; a keepDepth of 4 drops the iterator in slot 4.
  h.code = {op(Op::NEWARRAY), op(Op::LOADNULL), op(Op::LOADNULL), iterator, op(Op::FOREACH, 0, 1),
            op(Op::LOADNULL), op(Op::FOREACHLOOP, 5, 1, keepDepth), op(Op::LOADINT, 42), op(Op::RETURN)};
  h.code[4].c = 7;
  return h;
}

// Two paths reach instruction 5 with one and two values on the stack.
std::vector<Instr> unevenMerge(Instr afterMerge) {
  // Trace: the JZ at 1 goes straight to 5 with only this on the stack, while the fall-through path
  // pushes a null at 2 and its JMP at 3 reaches 5 with two values. The RETURNNULL at 4 is never
  // reached.
  return {op(Op::LOADBOOL, 0, 1), op(Op::JZ, 5),     op(Op::LOADNULL), op(Op::JMP, 5, 0, 2),
          op(Op::RETURNNULL),     afterMerge, op(Op::RETURN)};
}

// Literal 0 becomes an integer, so GETNAME 0 names a value that is not a string.
void withIntegerLiteral(sq::FuncProto& p, sq::SharedState&) { p.literals.push_back(sq::Value(SQInteger(1))); }

struct SoundCase {
  const char* name;
  HandMade program;
};

// Each program returns 42 when called; in handler_gets_the_error the PUSHTRAP sends the THROW of
// 42 to the RETURN at index 3.
const SoundCase kSoundCases[] = {
    {"constant", {{op(Op::LOADINT, 42), op(Op::RETURN)}, {}}},
    {"foreach_from_zero", foreachWith(op(Op::LOADINT, 0))},
    {"foreach_fetching_at_the_bottom", foreachAtBottomWith(op(Op::LOADINT, 0))},
    {"uneven_paths_then_push", {unevenMerge(op(Op::LOADINT, 42)), {}}},
    {"handler_gets_the_error",
     {{op(Op::PUSHTRAP, 3, 0, 1), op(Op::LOADINT, 42), op(Op::THROW), op(Op::RETURN)}, {}}},
};

class SoundCodeTest : public VerifierTest, public ::testing::WithParamInterface<SoundCase> {};

TEST_P(SoundCodeTest, LoadsAndRuns) {
  ASSERT_EQ(load(GetParam().program), SQ_OK) << lastError();
  EXPECT_EQ(callTop(), "42");
}

INSTANTIATE_TEST_SUITE_P(Programs, SoundCodeTest, ::testing::ValuesIn(kSoundCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct HostileCase {
  const char* name;
  HandMade program;
};

// Each row must be refused at load time. foreach_iterator_overwritten_in_the_loop stores null into
// slot 4, where the iterator lives. pop_into_the_popped_slot writes slot 1, the very value its
// SETLOCALPOP pops. local_present_on_one_path_only reads slot 1, which only the fall-through path
// of unevenMerge fills.
const HostileCase kHostileCases[] = {
    {"unknown_opcode", {{op(Op(250)), op(Op::RETURNNULL)}, {}}},
    {"stack_underflow", {{op(Op::POP), op(Op::POP), op(Op::RETURNNULL)}, {}}},
    {"stack_beyond_max_stack",
     {{op(Op::LOADNULL), op(Op::LOADNULL), op(Op::RETURNNULL)}, [](sq::FuncProto& p, sq::SharedState&) { p.maxStack = 2; }}},
    {"local_above_the_stack", {{op(Op::GETLOCAL, 5), op(Op::RETURN)}, {}}},
    {"negative_local", {{op(Op::SETLOCAL, -1), op(Op::RETURNNULL)}, {}}},
    {"literal_out_of_range", {{op(Op::LOADK, 3), op(Op::RETURN)}, {}}},
    {"name_not_a_string", {{op(Op::GETNAME, 0), op(Op::RETURN)}, withIntegerLiteral}},
    {"missing_free_variable", {{op(Op::GETFREE, 0), op(Op::RETURN)}, {}}},
    {"missing_child", {{op(Op::CLOSURE, 0), op(Op::RETURN)}, {}}},
    {"jump_past_the_end", {{op(Op::JMP, 10)}, {}}},
    {"jump_before_the_start", {{op(Op::JMP, -1)}, {}}},
    {"falls_off_the_end", {{op(Op::LOADNULL)}, {}}},
    {"append_to_a_non_array", {{op(Op::LOADNULL), op(Op::LOADNULL), op(Op::APPEND), op(Op::RETURN)}, {}}},
    {"slot_into_a_non_table",
     {{op(Op::LOADNULL), op(Op::LOADNULL), op(Op::LOADNULL), op(Op::TABLESLOT), op(Op::RETURN)}, {}}},
    {"member_into_a_non_class",
     {{op(Op::LOADNULL), op(Op::LOADNULL), op(Op::LOADNULL), op(Op::CLASSMEMBER), op(Op::RETURN)}, {}}},
    {"foreach_from_a_negative_iterator", foreachWith(op(Op::LOADINT, -5))},
    {"foreach_from_an_iterator_about_to_overflow", foreachWith(op(Op::LOADINT, 0x7fffffff))},
    {"foreach_iterator_overwritten_in_the_loop",
     foreachWith(op(Op::LOADINT, 0), {op(Op::LOADNULL), op(Op::SETLOCALPOP, 4)})},
    {"foreach_at_the_bottom_from_a_negative_iterator", foreachAtBottomWith(op(Op::LOADINT, -5))},
    {"foreach_at_the_bottom_dropping_its_iterator", foreachAtBottomWith(op(Op::LOADINT, 0), 4)},
    {"pop_of_a_missing_trap", {{op(Op::POPTRAP), op(Op::RETURNNULL)}, {}}},
    {"uncounted_backward_jump", {{op(Op::LOADBOOL, 0, 1), op(Op::JNZKEEP, 0), op(Op::RETURN)}, {}}},
    {"handler_before_its_try", {{op(Op::LOADNULL), op(Op::PUSHTRAP, 0, 0, 1), op(Op::THROW)}, {}}},
    {"paths_with_different_handlers",
     {{op(Op::LOADBOOL), op(Op::JZ, 3), op(Op::PUSHTRAP, 4, 0, 1), op(Op::RETURNNULL), op(Op::RETURN)}, {}}},
    {"trap_depth_above_the_stack", {{op(Op::PUSHTRAP, 1, 0, 5), op(Op::RETURNNULL)}, {}}},
    {"call_without_this", {{op(Op::GETROOT), op(Op::CALL, 0, 0), op(Op::RETURN)}, {}}},
    {"fused_test_without_its_jump", {{op(Op::JCMPLI, 1, 0, uint16_t(Op::EQ)), op(Op::RETURNNULL), op(Op::RETURNNULL)}, {}}},
    {"arithmetic_with_a_comparison", {{op(Op::ARITHLL, int32_t(Op::EQ)), op(Op::RETURN)}, {}}},
    {"comparison_with_an_arithmetic_op", {{op(Op::CMPLI, 0, 0, uint16_t(Op::ADD)), op(Op::RETURN)}, {}}},
    {"pop_into_the_popped_slot", {{op(Op::LOADNULL), op(Op::SETLOCALPOP, 1), op(Op::RETURNNULL)}, {}}},
    {"huge_table_size_hint", {{op(Op::NEWTABLE, 1 << 30), op(Op::RETURN)}, {}}},
    {"negative_array_capacity", {{op(Op::NEWARRAY, -1), op(Op::RETURN)}, {}}},
    {"increment_by_three", {{op(Op::INCLOCAL, 0, 4), op(Op::RETURN)}, {}}},
    {"local_present_on_one_path_only", {unevenMerge(op(Op::GETLOCAL, 1)), {}}},
    {"no_instructions", {{}, {}}},
    {"defaults_for_this", {{op(Op::RETURNNULL)}, [](sq::FuncProto& p, sq::SharedState&) { p.ndefaults = 1; }}},
    {"max_stack_below_the_parameters",
     {{op(Op::RETURNNULL)}, [](sq::FuncProto& p, sq::SharedState&) { p.maxStack = 0; }}},
    {"parameter_names_and_count_differ",
     {{op(Op::RETURNNULL)}, [](sq::FuncProto& p, sq::SharedState&) { p.nparams = 2; }}},
    {"local_variable_outside_the_frame",
     {{op(Op::RETURNNULL)},
      [](sq::FuncProto& p, sq::SharedState& ss) { p.locals.push_back({ss.str("x"), kStack, 0, 1}); }}},
    {"local_variable_past_the_code",
     {{op(Op::RETURNNULL)}, [](sq::FuncProto& p, sq::SharedState& ss) { p.locals.push_back({ss.str("x"), 0, 0, 5}); }}},
    {"lines_out_of_order",
     {{op(Op::LOADNULL), op(Op::RETURNNULL)},
      [](sq::FuncProto& p, sq::SharedState&) { p.lines = {{1, 1}, {0, 2}}; }}},
};

class HostileCodeTest : public VerifierTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileCodeTest, IsRefused) {
  // Every refusal reports the same text, and a failed read must leave nothing on the stack.
  EXPECT_EQ(load(GetParam().program), SQ_ERROR);
  EXPECT_EQ(lastError(), "invalid or corrupted closure stream");
  EXPECT_EQ(sq_gettop(v), 0);
}

INSTANTIATE_TEST_SUITE_P(Programs, HostileCodeTest, ::testing::ValuesIn(kHostileCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A table literal has no stream form, so the writer must throw ClosureStreamError; returning from
// writeStream normally fails the test.
TEST_F(VerifierTest, LiteralOfAnUnserializableTypeIsNotWritten) {
  auto* p = new sq::FuncProto();
  sq::Value holder(OT_FUNCPROTO, p);
  p->literals.push_back(sq::Value(OT_TABLE, new sq::Table(v->ss(), 0)));
  MemoryStream s;
  try {
    sq::ClosureWriter(MemoryStream::write, &s).writeStream(*p);
    FAIL() << "a table literal was written";
  } catch (const sq::ClosureStreamError& e) {
    EXPECT_EQ(e.message, "cannot serialize a table");
  }
}

}  // namespace
}  // namespace closure_test
