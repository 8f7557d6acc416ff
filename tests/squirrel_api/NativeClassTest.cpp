// A native class bound the way the engine binds its classes: a type tag, a
// one-argument constructor, methods carried as a free variable, member
// variables behind _get/_set, and instances that own a native object.
#include <cstring>
#include <utility>
#include <vector>

#include "ApiHarness.h"

namespace sqapi {
namespace {

// Native object owned by each Vec instance. Its two coordinates are what _get and _set expose as x
// and y.
struct Vec {
  SQFloat x = 0;
  SQFloat y = 0;
};

// The addresses of these ints serve as distinct type tags; their values are never read.
int g_vecTagStorage;
int g_otherTagStorage;
int g_unrelatedTagStorage;
SQUserPointer const kVecTag = &g_vecTagStorage;
SQUserPointer const kOtherTag = &g_otherTagStorage;
SQUserPointer const kUnrelatedTag = &g_unrelatedTagStorage;

// Every Vec the constructor allocates, in order, so that release records can be matched to them.
std::vector<Vec*> g_created;
// The pointer and size passed to each release hook, in the order the hooks ran.
std::vector<std::pair<SQUserPointer, SQInteger>> g_released;

SQInteger recordRelease(SQUserPointer p, SQInteger size) {
  g_released.emplace_back(p, size);
  return 1;
}

// Release hook for Vec instances. It records the call, then frees the object the constructor
// allocated.
SQInteger releaseVec(SQUserPointer p, SQInteger size) {
  recordRelease(p, size);
  delete static_cast<Vec*>(p);
  return 1;
}

// Attaches a new Vec to `this` at index 1. If that fails, the object is freed and the constructor
// fails. The hook is set only after the pointer is in place, so a failed constructor leaves no
// hook behind.
SQInteger vecConstructor(HSQUIRRELVM v) {
  auto* vec = new Vec;
  if (SQ_FAILED(sq_setinstanceup(v, 1, vec))) {
    delete vec;
    return SQ_ERROR;
  }
  sq_setreleasehook(v, 1, releaseVec);
  g_created.push_back(vec);
  return 0;
}

// Maps a member name to its coordinate; any other name gives nullptr.
SQFloat* field(Vec& vec, const SQChar* name) {
  if (std::strcmp(name, "x") == 0) return &vec.x;
  if (std::strcmp(name, "y") == 0) return &vec.y;
  return nullptr;
}

Vec* self(HSQUIRRELVM v) {
  SQUserPointer up = nullptr;
  // Fails for instances whose class chain lacks kVecTag, such as instances of Other.
  if (SQ_FAILED(sq_getinstanceup(v, 1, &up, kVecTag))) return nullptr;
  return static_cast<Vec*>(up);
}

// The variable named by argument 2; nullptr once the binding's error is set.
SQFloat* variable(HSQUIRRELVM v) {
  Vec* vec = self(v);
  if (!vec) {
    sq_throwerror(v, "Invalid Instance Type");
    return nullptr;
  }
  const SQChar* name = nullptr;
  // Argument 2 holds the member name.
  sq_getstring(v, 2, &name);
  SQFloat* f = field(*vec, name);
  if (!f) sq_throwerror(v, "getInstanceVarInfo: Could not retrieve UserData");
  return f;
}

SQInteger vecGet(HSQUIRRELVM v) {
  SQFloat* f = variable(v);
  // Returning SQ_ERROR passes the error on to the script. As the cases show, for an unknown member
  // the script sees 'the index ... does not exist' rather than this text.
  if (!f) return SQ_ERROR;
  sq_pushfloat(v, *f);
  return 1;
}

SQInteger vecSet(HSQUIRRELVM v) {
  SQFloat* f = variable(v);
  if (!f) return SQ_ERROR;
  // Writes straight into the coordinate through f. An integer such as 2 is stored and read back as
  // 2.
  if (SQ_FAILED(sq_getfloat(v, 3, f))) return sq_throwerror(v, "sq_get*() failed (type error)");
  return 0;
}

using Method = SQInteger (*)(HSQUIRRELVM, Vec&);

// Every method is this one native; the method itself is its free variable.
SQInteger dispatchMethod(HSQUIRRELVM v) {
  SQUserPointer block = nullptr;
  // A native closure's free variable sits above its arguments, so the top slot is the userdata
  // holding this method's function pointer.
  if (SQ_FAILED(sq_getuserdata(v, sq_gettop(v), &block, nullptr))) return SQ_ERROR;
  Method method;
  // Reads the pointer back from the userdata bytes where addMethod stored it.
  std::memcpy(&method, block, sizeof method);
  Vec* vec = self(v);
  // `this` is checked after the pointer is read, so a foreign `this` fails with this error before
  // the method runs.
  if (!vec) return sq_throwerror(v, "Invalid Instance Type");
  return method(v, *vec);
}

SQInteger length2(HSQUIRRELVM v, Vec& vec) {
  sq_pushfloat(v, vec.x * vec.x + vec.y * vec.y);
  return 1;
}

// Adds this vector into the Vec given as argument 2 and leaves this one unchanged. A missing
// argument, or one without the Vec tag such as Other or 5, fails.
SQInteger addTo(HSQUIRRELVM v, Vec& vec) {
  SQUserPointer other = nullptr;
  if (sq_gettop(v) < 3 || SQ_FAILED(sq_getinstanceup(v, 2, &other, kVecTag))) {
    return sq_throwerror(v, "Incorrect function argument");
  }
  static_cast<Vec*>(other)->x += vec.x;
  static_cast<Vec*>(other)->y += vec.y;
  return 0;
}

// Adds a native closure with a parameter check as slot `name` in the class at -3. The ASSERT
// macros end only this function on failure.
void addNative(HSQUIRRELVM v, const char* name, SQFUNCTION f, SQInteger nparams, const SQChar* mask) {
  sq_pushstring(v, name, -1);
  sq_newclosure(v, f, 0);
  ASSERT_EQ(sq_setparamscheck(v, nparams, mask), SQ_OK);
  ASSERT_EQ(sq_createslot(v, -3), SQ_OK);
}

void addMethod(HSQUIRRELVM v, const char* name, Method method) {
  sq_pushstring(v, name, -1);
  // The function pointer is stored by value in a userdata of its own size. sq_newclosure then
  // takes that userdata from the stack as the single free variable.
  std::memcpy(sq_newuserdata(v, sizeof method), &method, sizeof method);
  sq_newclosure(v, dispatchMethod, 1);
  ASSERT_EQ(sq_createslot(v, -3), SQ_OK);
}

// Creates class `name` with type tag `tag` in the root table. Every class gets the constructor.
// Only the Vec tag adds member access and the two methods, so Other has nothing else.
void registerClass(HSQUIRRELVM v, const char* name, SQUserPointer tag) {
  sq_pushroottable(v);
  sq_pushstring(v, name, -1);
  ASSERT_EQ(sq_newclass(v, SQFalse), SQ_OK);
  ASSERT_EQ(sq_settypetag(v, -1, tag), SQ_OK);
  // A count of 1 admits only `this`, so Vec(1) and Vec(1, 2) fail the parameter check.
  addNative(v, "constructor", vecConstructor, 1, "t|y|x");
  if (tag == kVecTag) {
    addNative(v, "_get", vecGet, 2, "t|y|xs");
    addNative(v, "_set", vecSet, 3, "t|y|xsn|b|s|x");
    addMethod(v, "length2", length2);
    addMethod(v, "addTo", addTo);
  }
  // The stack here is root, name, class. The slot goes into the root table, which is then popped.
  ASSERT_EQ(sq_createslot(v, -3), SQ_OK);
  sq_poptop(v);
}

SQInteger releasedCount(HSQUIRRELVM v) {
  sq_pushinteger(v, SQInteger(g_released.size()));
  return 1;
}

class NativeClass : public ApiTest {
 protected:
  // Clears the shared records so each test sees only its own allocations and releases.
  NativeClass() {
    g_created.clear();
    g_released.clear();
    registerClass(v_, "Vec", kVecTag);
    registerClass(v_, "Other", kOtherTag);
    registerGlobal("released", releasedCount);
  }
};

struct ScriptCase {
  const char* name;
  const char* source;
  const char* output;
  const char* error;  // "" when the script must succeed
};

// In DerivedScriptClassPassesTheTagCheck, d = (1, 1) and v = (0, 0). d.addTo(v) makes v (1, 1),
// and v.addTo(d) makes d (2, 2). So twice() gives (4 + 4) * 2 = 16, and v.x is 1.
const ScriptCase kScriptCases[] = {
    {"MethodsSeeTheNativeObject", "local v = Vec(); v.x = 3.0; v.y = 4.0; print(v.length2());", "25", ""},
    {"IntegerWrittenToFloatVariable", "local v = Vec(); v.x = 2; print(v.x);", "2", ""},
    {"FloatVariableReadBack", "local v = Vec(); v.y = 2.5; print(v.y);", "2.5", ""},
    {"ConstructorRefusesArguments", "Vec(1);", "", "wrong number of parameters"},
    {"ConstructorRefusesTwoArguments", "Vec(1, 2);", "", "wrong number of parameters"},
    {"SetMaskRefusesArrays", "Vec().x = [];", "", "the index 'x' does not exist"},
    {"UnknownVariableRead", "print(Vec().z);", "", "the index 'z' does not exist"},
    {"UnknownVariableWrite", "Vec().z = 1;", "", "the index 'z' does not exist"},
    {"RefusedConversionInSet", "Vec().x = \"s\";", "", "the index 'x' does not exist"},
    {"MethodOnForeignInstance", "Vec.length2.call(Other());", "", "Invalid Instance Type"},
    {"ForeignArgument", "Vec().addTo(Other());", "", "Incorrect function argument"},
    {"MissingArgument", "Vec().addTo();", "", "Incorrect function argument"},
    {"NativeErrorIsCatchable", "try { Vec().addTo(5); } catch (e) { print(e); }", "Incorrect function argument", ""},
    {"OtherClassHasNoVecMembers", "Other().length2();", "", "the index 'length2' does not exist"},
    {"DerivedScriptClassPassesTheTagCheck",
     "class Derived extends Vec { function twice() { return length2() * 2; } }"
     "local d = Derived(); d.x = 1; d.y = 1; local v = Vec(); d.addTo(v); v.addTo(d);"
     "print(d.twice() + \" \" + v.x);",
     "16 1", ""},
};

class NativeClassScripts : public NativeClass, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(NativeClassScripts, BehaveAsBound) {
  // error is "" for cases that must succeed, which matches run's result on success.
  EXPECT_EQ(run(GetParam().source), GetParam().error);
  EXPECT_EQ(output_, GetParam().output);
}

INSTANTIATE_TEST_SUITE_P(Api, NativeClassScripts, ::testing::ValuesIn(kScriptCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NativeClass, NativeObjectIsReleasedWhenTheLastReferenceGoes) {
  // w keeps the instance after v is cleared, so only the second print sees the release. Instance
  // hooks receive size 0.
  ASSERT_EQ(run("local v = Vec(); local w = v; v = null; print(released()); w = null; print(released());"), "");
  EXPECT_EQ(output_, "01");
  ASSERT_EQ(g_created.size(), 1u);
  ASSERT_EQ(g_released.size(), 1u);
  EXPECT_EQ(g_released[0].first, g_created[0]);
  EXPECT_EQ(g_released[0].second, 0);
}

TEST_F(NativeClass, CycleThroughADerivedInstanceIsReleasedByTheCollector) {
  // h.link keeps the instance reachable from itself, so dropping h releases nothing until the
  // collector breaks the cycle.
  ASSERT_EQ(run("class Holder extends Vec { link = null; }"
                "local h = Holder(); h.link = h; h = null; print(released());"),
            "");
  EXPECT_EQ(output_, "0");
  EXPECT_GE(sq_collectgarbage(v_), 1);
  ASSERT_EQ(g_released.size(), 1u);
  EXPECT_EQ(g_released[0].first, g_created.at(0));
}

struct HookCase {
  const char* name;
  SQUserPointer (*make)(HSQUIRRELVM);  // pushes an object with the hook set; the expected pointer
  SQInteger size;
};

// An instance reports the pointer set with sq_setinstanceup, or null without one, and size 0.
// Userdata reports its own block and a size of 24. A class reports its type tag.
const HookCase kHookCases[] = {
    {"InstanceWithoutPointer",
     [](HSQUIRRELVM v) {
       sq_newclass(v, SQFalse);
       sq_createinstance(v, -1);
       sq_setreleasehook(v, -1, recordRelease);
       sq_remove(v, -2);
       return SQUserPointer(nullptr);
     },
     0},
    {"InstanceWithPointer",
     [](HSQUIRRELVM v) {
       sq_newclass(v, SQFalse);
       sq_createinstance(v, -1);
       sq_setinstanceup(v, -1, kUnrelatedTag);
       sq_setreleasehook(v, -1, recordRelease);
       sq_remove(v, -2);
       return kUnrelatedTag;
     },
     0},
    {"UserData",
     [](HSQUIRRELVM v) {
       SQUserPointer block = sq_newuserdata(v, 24);
       sq_setreleasehook(v, -1, recordRelease);
       return block;
     },
     24},
    {"ClassGetsItsTypeTag",
     [](HSQUIRRELVM v) {
       sq_newclass(v, SQFalse);
       sq_settypetag(v, -1, kOtherTag);
       sq_setreleasehook(v, -1, recordRelease);
       return kOtherTag;
     },
     0},
};

class ReleaseHooks : public NativeClass, public ::testing::WithParamInterface<HookCase> {};

TEST_P(ReleaseHooks, RunOnceWhenPoppedWithPointerAndSize) {
  // Each maker leaves exactly one object on an empty stack. Popping it drops its last reference,
  // so the hook runs immediately and exactly once.
  SQUserPointer expected = GetParam().make(v_);
  ASSERT_EQ(sq_gettop(v_), 1);
  EXPECT_TRUE(g_released.empty());
  sq_poptop(v_);
  ASSERT_EQ(g_released.size(), 1u);
  EXPECT_EQ(g_released[0].first, expected);
  EXPECT_EQ(g_released[0].second, GetParam().size);
}

INSTANTIATE_TEST_SUITE_P(Api, ReleaseHooks, ::testing::ValuesIn(kHookCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The instance is reachable from the root slot kept, so only sq_close can drop it, and its hook
// must still run then.
TEST(NativeClassClose, CloseRunsTheHooksOfLiveInstances) {
  g_released.clear();
  HSQUIRRELVM v = sq_open(1024);
  sq_pushroottable(v);
  sq_pushstring(v, "kept", -1);
  sq_newclass(v, SQFalse);
  sq_createinstance(v, -1);
  sq_setinstanceup(v, -1, kUnrelatedTag);
  sq_setreleasehook(v, -1, recordRelease);
  sq_remove(v, -2);
  sq_createslot(v, -3);
  sq_poptop(v);
  EXPECT_TRUE(g_released.empty());
  sq_close(v);
  ASSERT_EQ(g_released.size(), 1u);
  EXPECT_EQ(g_released[0].first, kUnrelatedTag);
}

// Base (tagged) <- Middle (untagged) <- Leaf (tagged).
struct TagCase {
  SQUserPointer queried;
  SQRESULT result;
};

class InstanceTypeTag : public ApiTest, public ::testing::WithParamInterface<TagCase> {};

TEST_P(InstanceTypeTag, WalksTheBaseChain) {
  // Each sq_newclass with SQTrue pops the class below it as its base, leaving only Leaf on the
  // stack before the instance is made.
  sq_newclass(v_, SQFalse);
  sq_settypetag(v_, -1, kVecTag);
  sq_newclass(v_, SQTrue);
  sq_newclass(v_, SQTrue);
  sq_settypetag(v_, -1, kOtherTag);
  ASSERT_EQ(sq_createinstance(v_, -1), SQ_OK);
  Vec native;
  sq_setinstanceup(v_, -1, &native);
  SQUserPointer up = nullptr;
  // Clears any earlier error, so a successful query reads back as '(null)'.
  sq_reseterror(v_);
  EXPECT_EQ(sq_getinstanceup(v_, -1, &up, GetParam().queried), GetParam().result);
  EXPECT_EQ(up, &native) << "the pointer is written even when the tag does not match";
  EXPECT_EQ(lastError(), GetParam().result == SQ_OK ? "(null)" : "invalid type tag");
}

// A null tag skips the check. Leaf's own tag matches, and so does Base's tag through the untagged
// Middle. Only an unrelated tag fails.
INSTANTIATE_TEST_SUITE_P(Api, InstanceTypeTag,
                         ::testing::Values(TagCase{nullptr, SQ_OK}, TagCase{kOtherTag, SQ_OK},
                                           TagCase{kVecTag, SQ_OK}, TagCase{kUnrelatedTag, SQ_ERROR}));

// Reports its stack window: `this` as T, then each value.
SQInteger describeWindow(HSQUIRRELVM v) {
  std::string text;
  for (SQInteger i = 1; i <= sq_gettop(v); i++) {
    if (i > 1) text += "|";
    const SQChar* s = nullptr;
    SQInteger n = 0;
    switch (sq_gettype(v, i)) {
      case OT_TABLE: text += "T"; break;
      case OT_NULL: text += "N"; break;
      case OT_INTEGER: sq_getinteger(v, i, &n); text += std::to_string(n); break;
      case OT_STRING: sq_getstring(v, i, &s); text += s; break;
      default: text += "?"; break;
    }
  }
  sq_pushstring(v, text.c_str(), -1);
  return 1;
}

struct FreeVarCase {
  const char* call;
  const char* window;
};

class FreeVariables : public ApiTest, public ::testing::WithParamInterface<FreeVarCase> {
 protected:
  // Pushes two free variables, 'pushedFirst' and then 2. sq_newclosure pops both, and the closure
  // is stored as root slot f.
  FreeVariables() {
    sq_pushroottable(v_);
    sq_pushstring(v_, "f", -1);
    sq_pushstring(v_, "pushedFirst", -1);
    sq_pushinteger(v_, 2);
    sq_newclosure(v_, describeWindow, 2);
    EXPECT_EQ(sq_gettop(v_), 3) << "both free variables popped, the closure pushed";
    sq_createslot(v_, -3);
    sq_poptop(v_);
  }
};

TEST_P(FreeVariables, FollowTheArgumentsTopFirst) {
  ASSERT_EQ(run(std::string("print(") + GetParam().call + ");"), "");
  EXPECT_EQ(output_, GetParam().window);
}

// The window is `this`, then the call's arguments, then the free variables from the last pushed to
// the first. f.call makes the string 'me' the `this`.
INSTANTIATE_TEST_SUITE_P(Api, FreeVariables,
                         ::testing::Values(FreeVarCase{"f()", "T|2|pushedFirst"},
                                           FreeVarCase{"f(7)", "T|7|2|pushedFirst"},
                                           FreeVarCase{"f(7, null)", "T|7|N|2|pushedFirst"},
                                           FreeVarCase{"f.call(\"me\", 5)", "me|5|2|pushedFirst"}));

}  // namespace
}  // namespace sqapi
