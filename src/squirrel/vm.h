// The virtual machine: one per thread of execution (the main VM and every
// `newthread`). The value stack and the frame array are reserved once at their
// maximum size, so pointers into them stay valid while code re-enters the VM.
// Invariants: slots at or above the running frame's stack pointer hold null;
// script-to-script calls never recurse on the C stack (only entries from
// native code do, and those are bounded by the native nesting limit).
#pragma once

#include <string>
#include <vector>

#include "array.h"
#include "class.h"
#include "function.h"
#include "state.h"
#include "userdata.h"

namespace sq {

struct Frame {
  const Instr* pc;
  Closure* closure;        // null for native frames
  NativeClosure* native;   // null for script frames
  class Generator* gen;    // generator being resumed in this frame
  SQInteger base;          // slot of `this`; the callee value is at base - 1
  SQInteger sp;            // saved stack pointer while calling out
  SQInteger vargsBase;
  SQInteger vargsCount;
  SQInteger trapBase;      // traps below this index belong to outer frames
  bool entry;              // returning from this frame leaves execute()
  bool discardResult;      // constructor call: keep the instance as result
};

struct Trap {
  SQInteger frame;
  SQInteger sp;
  const Instr* handler;
};

class Generator : public Collectable {
 public:
  enum State { kSuspended, kRunning, kDead };
  Generator(SharedState* ss, Closure* c) : Collectable(ss), closure(OT_CLOSURE, c) {}
  void markChildren(Marker& m) override {
    m.mark(closure);
    for (const Value& v : saved) m.mark(v);
    for (const Value& v : vargs) m.mark(v);
  }
  void clearReferences() override {
    closure.setNull();
    std::vector<Value>().swap(saved);
    std::vector<Value>().swap(vargs);
    state = kDead;
  }
  SQObjectType objectType() const override { return OT_GENERATOR; }

  Value closure;
  std::vector<Value> saved;  // this, locals and temporaries
  std::vector<Value> vargs;
  struct SavedTrap {
    SQInteger sp;       // relative to the frame base
    SQInteger handler;  // instruction offset
  };
  std::vector<SavedTrap> traps;
  SQInteger pcOffset = 0;
  State state = kSuspended;
};

// Thrown inside the VM to unwind to the nearest handler; the error value is in lastError.
struct VMError {};
// Thrown when a native asks to suspend the running thread.
struct VMSuspend {};

class VM : public Collectable {
 public:
  static constexpr SQInteger kMaxStack = 1 << 22;
  static constexpr SQInteger kMaxFrames = 1 << 17;
  static constexpr SQInteger kNativeNestingLimit = 100;
  static constexpr SQInteger kNativeStackMargin = 64;
  static constexpr SQInteger kMaxArraySize = 1 << 24;
  static constexpr SQInteger kMaxStringLength = 1 << 26;
  static constexpr long long kUnlimited = 1LL << 62;

  explicit VM(SharedState* ss);
  ~VM() override;
  void markChildren(Marker& m) override;
  void clearReferences() override;
  SQObjectType objectType() const override { return OT_THREAD; }

  // ---- stack access for the embedding API ----
  SQInteger windowBase() const;
  Value& at(SQInteger idx);  // API index: 1-based from the window base, negative from the top
  void push(const Value& v);
  void push(Value&& v);
  void pop(SQInteger n);
  Value& top1() { return stack[top - 1]; }

  // ---- calls ----
  // Calls stack[funcIdx] with the nargs values above it (`this` first). Leaves
  // top at funcIdx + 1 and the result in `result`. False on an uncaught error.
  bool call(SQInteger funcIdx, SQInteger nargs, bool raiseError, Value& result);
  // Calls f with `self` as this and the given arguments.
  bool callValueWithThis(const Value& f, const Value& self, const Value* args, SQInteger nargs,
                         Value& result, bool raiseError = false);
  bool wakeup(const Value& v, bool raiseError, Value& result);
  bool resumeGenerator(Generator* g, Value& result);

  // ---- object operations (throw VMError on failure unless noted) ----
  bool get(const Value& obj, const Value& key, Value& out, bool useDefaultDelegate = true);
  bool set(const Value& obj, const Value& key, const Value& val);
  void newSlot(const Value& obj, const Value& key, const Value& val, bool isStatic);
  void deleteSlot(const Value& obj, const Value& key, Value& out);
  bool rawGet(const Value& obj, const Value& key, Value& out);
  void arith(int op, const Value& a, const Value& b, Value& out);
  SQInteger compare(const Value& a, const Value& b);
  static bool equals(const Value& a, const Value& b);
  Value toString(const Value& v);
  Value typeOf(const Value& v);
  void clone(const Value& v, Value& out);
  bool callMetamethod(const Value& obj, Metamethod mm, const Value* args, SQInteger nargs, Value& out);
  Value* findDelegateSlot(const Value& obj, Metamethod mm);
  Class* newClass(Class* base, const Value& attrs);
  void classMember(Class* c, const Value& key, const Value& val, const Value& attrs, bool isStatic);
  Instance* createInstance(Class* c);
  bool rawIn(const Value& container, const Value& key);
  void setDelegate(const Value& t, const Value& d);
  // Advances a foreach loop whose four slots are container, key, value, iterator.
  bool foreachNext(Value* slots);
  bool comparison(Op op, const Value& x, const Value& y);
  bool comparisonSlow(Op op, const Value& x, const Value& y);
  void arithInto(Op op, const Value& x, const Value& y, Value& out);
  void arithSlow(Op op, const Value& x, const Value& y, Value& out);

  [[noreturn]] void raise(const char* fmt, ...);
  [[noreturn]] void raiseValue(const Value& v);
  [[noreturn]] void raiseIndexError(const Value& key);
  std::string describe(const Value& v);  // as used in index and comparison errors
  void callErrorHandler(const Value& error);

  // ---- state ----
  Value* stack;
  SQInteger top = 0;
  SQInteger stackHigh = 0;
  Frame* frames;
  SQInteger nframes = 0;
  std::vector<Trap> traps;
  std::vector<Value> vargs;
  Value root;
  Value lastError;
  Value errorHandler;
  SQInteger vmState = SQ_VMSTATE_IDLE;
  SQInteger executions = 0;  // nested entries into execute() on this VM
  SQInteger suspendSlot = -1;
  Value suspendValue;
  bool suspendRaise = false;
  SQUserPointer foreignPtr = nullptr;
  long long stepsLeft = kUnlimited;  // calls and loop iterations until the limit error
  static constexpr long long kItemsPerStep = 64;
  void countStep() { chargeSteps(1); }
  // Work proportional to a size (bytes copied, elements created) counts too.
  void chargeItems(size_t items) { chargeSteps((long long)(items / kItemsPerStep)); }
  void chargeSteps(long long n) {
    stepsLeft -= n;
    if (stepsLeft < 0) {
      stepsLeft = 0;
      raise("execution limit exceeded");
    }
  }

 private:
  friend class Dispatch;
  bool execute(bool raiseError, Value& result);
  void run(Value& result);
  bool startCall(SQInteger funcIdx, SQInteger nargs, bool& pushedFrame, Value& result);
  void pushScriptFrame(Closure* c, SQInteger funcIdx, SQInteger nargs, bool entry);
  // Pops the top frame, clearing its slots below `usedTop` (absolute; -1 for the whole window).
  void popFrame(SQInteger usedTop = -1);
  bool callNative(NativeClosure* nc, SQInteger funcIdx, SQInteger nargs, Value& result);
  void checkParams(NativeClosure* nc, SQInteger base, SQInteger nargs);
  bool callClass(Class* c, SQInteger funcIdx, SQInteger nargs, Value& result, bool& pushedFrame);
  bool handleError(SQInteger entryFrame, bool raiseError);
  bool getTable(Table* t, const Value& key, Value& out);
  bool getInstance(const Value& obj, const Value& key, Value& out, bool useDefaultDelegate);
  bool getDefaultDelegate(DefaultDelegate d, const Value& key, Value& out);
  bool setTable(Table* t, const Value& key, const Value& val);
  void yieldGenerator(Frame* f, SQInteger sp);

 public:
  // Used by the dispatch loop helpers.
  SharedState* ss() const { return shared; }
  SQInteger nativeStackTop() const { return top; }
};

Value derefWeak(const Value& v);
// Weak references stored in containers read as their target (or null).
SQ_INLINE Value deref(const Value& v) { return v.type == OT_WEAKREF ? derefWeak(v) : v; }
Value newString(SharedState* ss, std::string_view s);
void formatFloat(char* buf, size_t size, SQFloat f);  // "%g"

}  // namespace sq
