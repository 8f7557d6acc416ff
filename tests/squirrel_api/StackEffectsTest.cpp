// Stack effects, results and error texts of the value, slot, class and
// compile entry points, one table row per call.
#include <cstring>

#include "ApiHarness.h"

namespace sqapi {
namespace {

// Only the address of g_tag is used: kTag is a non-null pointer distinct from any other, and
// serves both as a type tag and as a user pointer below.
int g_tag;
SQUserPointer const kTag = &g_tag;

// Native body that returns no value; the rows use it only to get a native closure onto the stack
// for sq_setparamscheck and sq_seterrorhandler.
SQInteger returnsNothing(HSQUIRRELVM) { return 0; }

// Leaves one table holding k = 1. sq_createslot consumes the key and the value, so the net stack
// effect is +1, which the rows' topAfter counts rely on.
void pushTableWithK(HSQUIRRELVM v) {
  sq_newtable(v);
  sq_pushstring(v, "k", -1);
  sq_pushinteger(v, 1);
  sq_createslot(v, -3);
}

// Leaves a class that already has an instance, which is what locks it. The instance exists only so
// the class counts as instantiated; popping it puts the class back on top, for a net stack effect
// of +1.
void pushLockedClass(HSQUIRRELVM v) {
  sq_newclass(v, SQFalse);
  sq_createinstance(v, -1);
  sq_poptop(v);
}

// One table row: setup builds the operands and op makes the single API call under test. The call
// must then return result, leave the stack at the absolute height topAfter, and leave error as the
// last error text.
struct StackCase {
  const char* name;
  void (*setup)(HSQUIRRELVM);
  SQRESULT (*op)(HSQUIRRELVM);
  SQRESULT result;
  SQInteger topAfter;
  const char* error;  // text of the last error afterwards; nullptr: none set
};

// What a failing call pops differs by entry point, so topAfter is set row by row. NewSlotNullKey
// and RawSetNullKey leave all three values (top 3), GetMissingSlot still pops its key (top 1), and
// RawSetOnInteger pops key and value (top 1). NewSlotOnArrayIsIgnored returns SQ_OK yet consumes
// nothing (top 3). The SetsNoError rows fail without setting any error text. CompileStopsAtNul
// passes length 14 and still succeeds, although the bytes after the NUL are not valid code.
const StackCase kStackCases[] = {
    {"NewSlotInTable", [](HSQUIRRELVM v) { sq_newtable(v); sq_pushstring(v, "k", -1); sq_pushinteger(v, 1); },
     [](HSQUIRRELVM v) { return sq_newslot(v, -3, SQFalse); }, SQ_OK, 1, nullptr},
    {"NewSlotNullKey", [](HSQUIRRELVM v) { sq_newtable(v); sq_pushnull(v); sq_pushinteger(v, 1); },
     [](HSQUIRRELVM v) { return sq_newslot(v, -3, SQFalse); }, SQ_ERROR, 3, "null is not a valid key"},
    {"NewSlotOnArrayIsIgnored", [](HSQUIRRELVM v) { sq_newarray(v, 0); sq_pushstring(v, "k", -1); sq_pushinteger(v, 1); },
     [](HSQUIRRELVM v) { return sq_newslot(v, -3, SQFalse); }, SQ_OK, 3, nullptr},
    {"NewSlotWithoutValue", [](HSQUIRRELVM v) { sq_newtable(v); sq_pushstring(v, "k", -1); },
     [](HSQUIRRELVM v) { return sq_newslot(v, -2, SQFalse); }, SQ_ERROR, 2, "not enough params in the stack"},
    {"NewSlotInLockedClass", [](HSQUIRRELVM v) { pushLockedClass(v); sq_pushstring(v, "k", -1); sq_pushinteger(v, 1); },
     [](HSQUIRRELVM v) { return sq_newslot(v, -3, SQFalse); }, SQ_ERROR, 1,
     "trying to modify a class that has already been instantiated"},
    {"SetExistingSlot", [](HSQUIRRELVM v) { pushTableWithK(v); sq_pushstring(v, "k", -1); sq_pushinteger(v, 2); },
     [](HSQUIRRELVM v) { return sq_set(v, -3); }, SQ_OK, 1, nullptr},
    {"SetMissingSlot", [](HSQUIRRELVM v) { sq_newtable(v); sq_pushstring(v, "k", -1); sq_pushinteger(v, 2); },
     [](HSQUIRRELVM v) { return sq_set(v, -3); }, SQ_ERROR, 3, "the index 'k' does not exist"},
    {"GetExistingSlot", [](HSQUIRRELVM v) { pushTableWithK(v); sq_pushstring(v, "k", -1); },
     [](HSQUIRRELVM v) { return sq_get(v, -2); }, SQ_OK, 2, nullptr},
    {"GetDefaultDelegate", [](HSQUIRRELVM v) { sq_newtable(v); sq_pushstring(v, "len", -1); },
     [](HSQUIRRELVM v) { return sq_get(v, -2); }, SQ_OK, 2, nullptr},
    {"GetMissingSlot", [](HSQUIRRELVM v) { sq_newtable(v); sq_pushstring(v, "k", -1); },
     [](HSQUIRRELVM v) { return sq_get(v, -2); }, SQ_ERROR, 1, "the index doesn't exist"},
    {"RawGetSkipsDefaultDelegate", [](HSQUIRRELVM v) { sq_newtable(v); sq_pushstring(v, "len", -1); },
     [](HSQUIRRELVM v) { return sq_rawget(v, -2); }, SQ_ERROR, 1, "the index doesn't exist"},
    {"RawGetArrayIndex", [](HSQUIRRELVM v) { sq_newarray(v, 2); sq_pushinteger(v, 1); },
     [](HSQUIRRELVM v) { return sq_rawget(v, -2); }, SQ_OK, 2, nullptr},
    {"RawGetOnInteger", [](HSQUIRRELVM v) { sq_pushinteger(v, 1); sq_pushstring(v, "k", -1); },
     [](HSQUIRRELVM v) { return sq_rawget(v, -2); }, SQ_ERROR, 1,
     "rawget works only on array/table/instance and class"},
    {"RawSetInTable", [](HSQUIRRELVM v) { sq_newtable(v); sq_pushstring(v, "k", -1); sq_pushinteger(v, 1); },
     [](HSQUIRRELVM v) { return sq_rawset(v, -3); }, SQ_OK, 1, nullptr},
    {"RawSetNullKey", [](HSQUIRRELVM v) { sq_newtable(v); sq_pushnull(v); sq_pushinteger(v, 1); },
     [](HSQUIRRELVM v) { return sq_rawset(v, -3); }, SQ_ERROR, 3, "null key"},
    {"RawSetArrayIndex", [](HSQUIRRELVM v) { sq_newarray(v, 1); sq_pushinteger(v, 0); sq_pushinteger(v, 7); },
     [](HSQUIRRELVM v) { return sq_rawset(v, -3); }, SQ_OK, 1, nullptr},
    {"RawSetArrayPastEnd", [](HSQUIRRELVM v) { sq_newarray(v, 1); sq_pushinteger(v, 5); sq_pushinteger(v, 7); },
     [](HSQUIRRELVM v) { return sq_rawset(v, -3); }, SQ_ERROR, 3, "the index '5' does not exist"},
    {"RawSetUndeclaredInstanceField",
     [](HSQUIRRELVM v) { sq_newclass(v, SQFalse); sq_createinstance(v, -1); sq_pushstring(v, "k", -1); sq_pushinteger(v, 1); },
     [](HSQUIRRELVM v) { return sq_rawset(v, -3); }, SQ_ERROR, 4, "the index 'k' does not exist"},
    {"RawSetOnInteger", [](HSQUIRRELVM v) { sq_pushinteger(v, 1); sq_pushstring(v, "k", -1); sq_pushinteger(v, 1); },
     [](HSQUIRRELVM v) { return sq_rawset(v, -3); }, SQ_ERROR, 1,
     "rawset works only on array/table/class and instance"},
    {"ArrayAppend", [](HSQUIRRELVM v) { sq_newarray(v, 0); sq_pushinteger(v, 1); },
     [](HSQUIRRELVM v) { return sq_arrayappend(v, -2); }, SQ_OK, 1, nullptr},
    {"ArrayAppendToTable", [](HSQUIRRELVM v) { sq_newtable(v); sq_pushinteger(v, 1); },
     [](HSQUIRRELVM v) { return sq_arrayappend(v, -2); }, SQ_ERROR, 2,
     "wrong argument type, expected 'array' got 'table'"},
    {"NewClass", [](HSQUIRRELVM) {}, [](HSQUIRRELVM v) { return sq_newclass(v, SQFalse); }, SQ_OK, 1, nullptr},
    {"NewClassPopsItsBase", [](HSQUIRRELVM v) { sq_newclass(v, SQFalse); },
     [](HSQUIRRELVM v) { return sq_newclass(v, SQTrue); }, SQ_OK, 1, nullptr},
    {"NewClassFromTable", [](HSQUIRRELVM v) { sq_newtable(v); },
     [](HSQUIRRELVM v) { return sq_newclass(v, SQTrue); }, SQ_ERROR, 1, "invalid base type"},
    {"TypeTagOnTable", [](HSQUIRRELVM v) { sq_newtable(v); },
     [](HSQUIRRELVM v) { return sq_settypetag(v, -1, kTag); }, SQ_ERROR, 1, "invalid object type"},
    {"TypeTagOfInteger", [](HSQUIRRELVM v) { sq_pushinteger(v, 1); },
     [](HSQUIRRELVM v) { SQUserPointer t; return sq_gettypetag(v, -1, &t); }, SQ_ERROR, 1, "invalid object type"},
    {"CreateInstance", [](HSQUIRRELVM v) { sq_newclass(v, SQFalse); },
     [](HSQUIRRELVM v) { return sq_createinstance(v, -1); }, SQ_OK, 2, nullptr},
    {"CreateInstanceOfTable", [](HSQUIRRELVM v) { sq_newtable(v); },
     [](HSQUIRRELVM v) { return sq_createinstance(v, -1); }, SQ_ERROR, 1,
     "wrong argument type, expected 'class' got 'table'"},
    {"InstanceUpOnClass", [](HSQUIRRELVM v) { sq_newclass(v, SQFalse); },
     [](HSQUIRRELVM v) { return sq_setinstanceup(v, -1, kTag); }, SQ_ERROR, 1, "the object is not a class instance"},
    {"InstanceUpOfTable", [](HSQUIRRELVM v) { sq_newtable(v); },
     [](HSQUIRRELVM v) { SQUserPointer p; return sq_getinstanceup(v, -1, &p, nullptr); }, SQ_ERROR, 1,
     "the object is not a class instance"},
    {"UserDataOfInteger", [](HSQUIRRELVM v) { sq_pushinteger(v, 5); },
     [](HSQUIRRELVM v) { SQUserPointer p; return sq_getuserdata(v, -1, &p, nullptr); }, SQ_ERROR, 1,
     "wrong argument type, expected 'userdata' got '5'"},
    {"NameOfTable", [](HSQUIRRELVM v) { sq_newtable(v); },
     [](HSQUIRRELVM v) { return sq_setnativeclosurename(v, -1, "f"); }, SQ_ERROR, 1,
     "the object is not a nativeclosure"},
    {"ParamsCheckOnTable", [](HSQUIRRELVM v) { sq_newtable(v); },
     [](HSQUIRRELVM v) { return sq_setparamscheck(v, 1, nullptr); }, SQ_ERROR, 1, "native closure expected"},
    {"ParamsCheckUnknownLetter", [](HSQUIRRELVM v) { sq_newclosure(v, returnsNothing, 0); },
     [](HSQUIRRELVM v) { return sq_setparamscheck(v, 1, "z"); }, SQ_ERROR, 1, "invalid typemask"},
    {"ParamsCheckTrailingBar", [](HSQUIRRELVM v) { sq_newclosure(v, returnsNothing, 0); },
     [](HSQUIRRELVM v) { return sq_setparamscheck(v, 1, "t|"); }, SQ_ERROR, 1, "invalid typemask"},
    {"StringOfInteger", [](HSQUIRRELVM v) { sq_pushinteger(v, 5); },
     [](HSQUIRRELVM v) { const SQChar* s; return sq_getstring(v, -1, &s); }, SQ_ERROR, 1,
     "wrong argument type, expected 'string' got '5'"},
    {"UserPointerOfString", [](HSQUIRRELVM v) { sq_pushstring(v, "abc", -1); },
     [](HSQUIRRELVM v) { SQUserPointer p; return sq_getuserpointer(v, -1, &p); }, SQ_ERROR, 1,
     "wrong argument type, expected 'userdata' got 'abc'"},
    {"IntegerOfBoolSetsNoError", [](HSQUIRRELVM v) { sq_pushbool(v, SQTrue); },
     [](HSQUIRRELVM v) { SQInteger i; return sq_getinteger(v, -1, &i); }, SQ_ERROR, 1, nullptr},
    {"FloatOfStringSetsNoError", [](HSQUIRRELVM v) { sq_pushstring(v, "1.5", -1); },
     [](HSQUIRRELVM v) { SQFloat f; return sq_getfloat(v, -1, &f); }, SQ_ERROR, 1, nullptr},
    {"BoolOfIntegerSetsNoError", [](HSQUIRRELVM v) { sq_pushinteger(v, 1); },
     [](HSQUIRRELVM v) { SQBool b; return sq_getbool(v, -1, &b); }, SQ_ERROR, 1, nullptr},
    {"CompileError", [](HSQUIRRELVM) {},
     [](HSQUIRRELVM v) { return sq_compilebuffer(v, "local x = ;", 11, "api", SQFalse); }, SQ_ERROR, 0,
     "expression expected"},
    {"CompileStopsAtNul", [](HSQUIRRELVM) {},
     [](HSQUIRRELVM v) { return sq_compilebuffer(v, "return 1;\0 (((", 14, "api", SQFalse); }, SQ_OK, 1, nullptr},
    {"ErrorHandlerTakesClosure", [](HSQUIRRELVM v) { sq_newclosure(v, returnsNothing, 0); },
     [](HSQUIRRELVM v) { sq_seterrorhandler(v); return SQRESULT(SQ_OK); }, SQ_OK, 0, nullptr},
    {"ErrorHandlerLeavesTable", [](HSQUIRRELVM v) { sq_newtable(v); },
     [](HSQUIRRELVM v) { sq_seterrorhandler(v); return SQRESULT(SQ_OK); }, SQ_OK, 1, nullptr},
};

class StackEffects : public ApiTest, public ::testing::WithParamInterface<StackCase> {};

TEST_P(StackEffects, ResultTopAndError) {
  const StackCase& c = GetParam();
  c.setup(v_);
  // Cleared after setup so that an error text left by a setup call cannot be mistaken for one set
  // by op.
  sq_reseterror(v_);
  EXPECT_EQ(c.op(v_), c.result);
  EXPECT_EQ(sq_gettop(v_), c.topAfter);
  // A row whose error is nullptr expects the harness to report "(null)", meaning op must not have
  // set any error text.
  EXPECT_EQ(lastError(), c.error ? c.error : "(null)");
}

// The lambda names each generated test after the row's name field, so a failure reads e.g.
// Api/StackEffects.ResultTopAndError/NewSlotNullKey.
INSTANTIATE_TEST_SUITE_P(Api, StackEffects, ::testing::ValuesIn(kStackCases),
                         [](const auto& info) { return std::string(info.param.name); });

using StackTest = ApiTest;

// Growing the stack fills the new slots with null and shrinking drops the top ones: [1] with
// settop(3) becomes [1, null, null], and settop(1) gives [1] again.
TEST_F(StackTest, SetTopPadsWithNullsAndPops) {
  sq_pushinteger(v_, 1);
  sq_settop(v_, 3);
  ASSERT_EQ(sq_gettop(v_), 3);
  EXPECT_EQ(sq_gettype(v_, 1), OT_INTEGER);
  EXPECT_EQ(sq_gettype(v_, 2), OT_NULL);
  EXPECT_EQ(sq_gettype(v_, -1), OT_NULL);
  sq_settop(v_, 1);
  EXPECT_EQ(sq_gettop(v_), 1);
  EXPECT_EQ(sq_gettype(v_, -1), OT_INTEGER);
}

// Trace: [10, 20, 30]; sq_push(1) copies slot 1 to give [10, 20, 30, 10]; sq_remove(2) drops 20
// and shifts the rest down to [10, 30, 10].
TEST_F(StackTest, PushCopiesAndRemoveShiftsDown) {
  for (SQInteger i = 1; i <= 3; i++) sq_pushinteger(v_, i * 10);
  sq_push(v_, 1);
  sq_remove(v_, 2);
  SQInteger expected[] = {10, 30, 10};
  ASSERT_EQ(sq_gettop(v_), 3);
  for (SQInteger i = 0; i < 3; i++) {
    SQInteger n = 0;
    ASSERT_EQ(sq_getinteger(v_, i + 1, &n), SQ_OK);
    EXPECT_EQ(n, expected[i]) << "slot " << i + 1;
  }
  sq_pop(v_, 2);
  sq_poptop(v_);
  EXPECT_EQ(sq_gettop(v_), 0);
}

// A len of -1 asks sq_pushstring to measure the text itself; expectedSize is the length the pushed
// string must report.
struct StringCase {
  const char* text;
  SQInteger len;
  SQInteger expectedSize;
};

class PushString : public ApiTest, public ::testing::WithParamInterface<StringCase> {};

TEST_P(PushString, KeepsExactlyTheRequestedBytes) {
  const StringCase& c = GetParam();
  sq_pushstring(v_, c.text, c.len);
  ASSERT_EQ(sq_gettype(v_, -1), OT_STRING);
  EXPECT_EQ(sq_getsize(v_, -1), c.expectedSize);
  const SQChar* s = nullptr;
  ASSERT_EQ(sq_getstring(v_, -1, &s), SQ_OK);
  // memcmp over expectedSize bytes also checks an embedded NUL and the bytes after it, where a
  // C-string comparison would stop.
  EXPECT_EQ(std::memcmp(s, c.text, size_t(c.expectedSize)), 0);
}

// With "ab\0cd", an explicit length of 5 keeps the NUL and both bytes after it, while -1 stops at
// the NUL and gives 2; length 0 gives an empty string.
INSTANTIATE_TEST_SUITE_P(Api, PushString,
                         ::testing::Values(StringCase{"abcdef", -1, 6}, StringCase{"abcdef", 3, 3},
                                           StringCase{"ab\0cd", 5, 5}, StringCase{"ab\0cd", -1, 2},
                                           StringCase{"", 0, 0}));

// A null text pointer yields a null value, not a string, even with a nonzero length.
TEST_F(StackTest, NullStringPushesNull) {
  sq_pushstring(v_, nullptr, 4);
  EXPECT_EQ(sq_gettype(v_, -1), OT_NULL);
}

// push puts one number on the stack; asInteger and asFloat are what sq_getinteger and sq_getfloat
// must read back from it.
struct NumberCase {
  void (*push)(HSQUIRRELVM);
  SQInteger asInteger;
  SQFloat asFloat;
};

class NumberReads : public ApiTest, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(NumberReads, IntegersAndFloatsConvertBothWays) {
  GetParam().push(v_);
  SQInteger i = 0;
  SQFloat f = 0;
  ASSERT_EQ(sq_getinteger(v_, -1, &i), SQ_OK);
  ASSERT_EQ(sq_getfloat(v_, -1, &f), SQ_OK);
  EXPECT_EQ(i, GetParam().asInteger);
  EXPECT_FLOAT_EQ(f, GetParam().asFloat);
}

// Floats convert to integers by truncating toward zero: 2.9 reads as 2 and -2.9 as -2, not -3.
INSTANTIATE_TEST_SUITE_P(Api, NumberReads,
                         ::testing::Values(NumberCase{[](HSQUIRRELVM v) { sq_pushinteger(v, -7); }, -7, -7.0f},
                                           NumberCase{[](HSQUIRRELVM v) { sq_pushfloat(v, 2.9f); }, 2, 2.9f},
                                           NumberCase{[](HSQUIRRELVM v) { sq_pushfloat(v, -2.9f); }, -2, -2.9f}));

TEST_F(StackTest, BoolsReadBackAsPushed) {
  // Any nonzero value is stored as true and reads back as exactly SQTrue, not 42.
  sq_pushbool(v_, 42);
  sq_pushbool(v_, SQFalse);
  // Each output starts at the opposite of its expected value, so the test fails if a read leaves
  // it untouched.
  SQBool first = SQFalse, second = SQTrue;
  ASSERT_EQ(sq_getbool(v_, -2, &first), SQ_OK);
  ASSERT_EQ(sq_getbool(v_, -1, &second), SQ_OK);
  EXPECT_EQ(first, SQTrue);
  EXPECT_EQ(second, SQFalse);
}

TEST_F(StackTest, UserPointerAndTypeTagRoundTrip) {
  sq_pushuserpointer(v_, kTag);
  SQUserPointer p = nullptr;
  ASSERT_EQ(sq_getuserpointer(v_, -1, &p), SQ_OK);
  EXPECT_EQ(p, kTag);
  // The tag is set on the class before sq_createinstance, and the instance then on top must report
  // that same tag.
  sq_newclass(v_, SQFalse);
  ASSERT_EQ(sq_settypetag(v_, -1, kTag), SQ_OK);
  sq_createinstance(v_, -1);
  SQUserPointer tag = nullptr;
  ASSERT_EQ(sq_gettypetag(v_, -1, &tag), SQ_OK);
  EXPECT_EQ(tag, kTag);
}

TEST_F(StackTest, UserDataBlockKeepsItsBytesAndTag) {
  constexpr SQUnsignedInteger kSize = 16;
  // sq_newuserdata pushes the block and returns its memory. The test writes through that pointer
  // and later checks that it matches the pointer sq_getuserdata reports.
  auto* block = static_cast<unsigned char*>(sq_newuserdata(v_, kSize));
  std::memset(block, 0xAB, kSize);
  ASSERT_EQ(sq_settypetag(v_, -1, kTag), SQ_OK);
  SQUserPointer p = nullptr, tag = nullptr;
  ASSERT_EQ(sq_getuserdata(v_, -1, &p, &tag), SQ_OK);
  EXPECT_EQ(p, block);
  EXPECT_EQ(tag, kTag);
  EXPECT_EQ(sq_getsize(v_, -1), SQInteger(kSize));
  // Checks the last of the 16 bytes written through the original pointer.
  EXPECT_EQ(static_cast<unsigned char*>(p)[kSize - 1], 0xAB);
}

TEST_F(StackTest, SetAndGetWorkThroughTheRootTable) {
  sq_pushroottable(v_);
  sq_pushstring(v_, "answer", -1);
  sq_pushinteger(v_, 41);
  // sq_createslot adds answer = 41. It must come first because sq_set fails on a missing key, as
  // the SetMissingSlot row shows.
  ASSERT_EQ(sq_createslot(v_, -3), SQ_OK);
  sq_pushstring(v_, "answer", -1);
  sq_pushinteger(v_, 42);
  ASSERT_EQ(sq_set(v_, -3), SQ_OK);
  // Both calls popped their key and value, so this pop removes only the root table and leaves the
  // stack empty before the script runs.
  sq_pop(v_, 1);
  // The script reads the global through the root table, so seeing 42 proves that sq_set replaced
  // the value sq_createslot made.
  EXPECT_EQ(run("if (answer != 42) throw \"got \" + answer;"), "");
}

}  // namespace
}  // namespace sqapi
