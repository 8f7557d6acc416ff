// Call machinery, error unwinding and the dispatch loop.
#include "vm.h"

#include <sys/mman.h>

#include <cmath>
#include <cstring>
#include <new>

namespace sq {

namespace {

template <typename T>
T* reserveArray(SQInteger count) {
  // Maps the whole fixed-size array at once as private anonymous memory with MAP_NORESERVE. Pages
  // are backed only when touched and come zero-filled. A failure throws bad_alloc.
  void* p = mmap(nullptr, size_t(count) * sizeof(T), PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return static_cast<T*>(p);
}

template <typename T>
void releaseArray(T* p, SQInteger count) {
  munmap(p, size_t(count) * sizeof(T));
}

enum ArithOp { kAdd, kSub, kMul, kDiv, kMod };

}  // namespace

VM::VM(SharedState* ss) : Collectable(ss) {
  stack = reserveArray<Value>(kMaxStack);
  frames = reserveArray<Frame>(kMaxFrames);
}

VM::~VM() {
  // Every held reference is released before the memory is unmapped.
  clearReferences();
  releaseArray(stack, kMaxStack);
  releaseArray(frames, kMaxFrames);
}

void VM::markChildren(Marker& m) {
  // Marking runs to stackHigh, the high-water mark, because slots above top may still hold values.
  // clearReferences nulls the same range.
  for (SQInteger i = 0; i < stackHigh; i++) m.mark(stack[i]);
  for (const Value& v : vargs) m.mark(v);
  m.mark(root);
  m.mark(lastError);
  m.mark(errorHandler);
  for (SQInteger i = 0; i < nframes; i++) {
    if (frames[i].closure) m.markObject(frames[i].closure);
    if (frames[i].native) m.markObject(frames[i].native);
    if (frames[i].gen) m.markObject(frames[i].gen);
  }
}

void VM::clearReferences() {
  for (SQInteger i = 0; i < stackHigh; i++) stack[i].setNull();
  std::vector<Value>().swap(vargs);
  root.setNull();
  lastError.setNull();
  errorHandler.setNull();
  nframes = 0;
  top = 0;
  traps.clear();
}

// ---------------- API stack helpers ----------------

SQInteger VM::windowBase() const {
  // API indices are relative to the innermost native frame. Index 1 is stack[base], and a negative
  // index counts back from top, so -1 is the last pushed value.
  if (nframes > 0 && frames[nframes - 1].native) return frames[nframes - 1].base;
  return 0;
}

Value& VM::at(SQInteger idx) {
  if (idx > 0) return stack[windowBase() + idx - 1];
  return stack[top + idx];
}

void VM::push(const Value& v) {
  // At kMaxStack-1 the push does nothing. stackHigh follows top upward so that marking and
  // clearing cover every used slot.
  if (top >= kMaxStack - 1) return;
  stack[top++] = v;
  if (top > stackHigh) stackHigh = top;
}

void VM::push(Value&& v) {
  if (top >= kMaxStack - 1) return;
  stack[top++] = std::move(v);
  if (top > stackHigh) stackHigh = top;
}

void VM::pop(SQInteger n) {
  while (n-- > 0 && top > windowBase()) stack[--top].setNull();
}

// ---------------- calls ----------------

void VM::checkParams(NativeClosure* nc, SQInteger base, SQInteger nargs) {
  // A positive nparamscheck demands exactly that many arguments, and a negative one at least its
  // magnitude, so -2 accepts 2 or more. Arguments beyond the typecheck list go unchecked, and a
  // mask of -1 accepts any type.
  SQInteger check = nc->nparamscheck;
  if ((check > 0 && nargs != check) || (check < 0 && nargs < -check)) raise("wrong number of parameters");
  SQInteger n = std::min<SQInteger>(nargs, SQInteger(nc->typecheck.size()));
  for (SQInteger i = 0; i < n; i++) {
    SQInteger mask = nc->typecheck[size_t(i)];
    if (mask == -1) continue;
    SQObjectType t = stack[base + i].type;
    if ((_RAW_TYPE(t) & SQUnsignedInteger(mask)) != 0) continue;
    std::string expected;
    // Names each set bit of the mask, up to _RT_INSTANCE, joined by |. The reported index i is
    // zero-based from the first argument slot.
    for (uint32_t bit = 1; bit <= _RT_INSTANCE; bit <<= 1) {
      if (!(SQUnsignedInteger(mask) & bit)) continue;
      if (!expected.empty()) expected += "|";
      expected += typeName(SQObjectType(bit == _RT_NULL ? OT_NULL : bit == _RT_INTEGER ? OT_INTEGER
                                        : bit == _RT_FLOAT ? OT_FLOAT : bit == _RT_BOOL ? OT_BOOL
                                        : bit == _RT_STRING ? OT_STRING : bit == _RT_TABLE ? OT_TABLE
                                        : bit == _RT_ARRAY ? OT_ARRAY : bit == _RT_USERDATA ? OT_USERDATA
                                        : bit == _RT_CLOSURE ? OT_CLOSURE : bit == _RT_NATIVECLOSURE ? OT_NATIVECLOSURE
                                        : bit == _RT_GENERATOR ? OT_GENERATOR : bit == _RT_USERPOINTER ? OT_USERPOINTER
                                        : bit == _RT_THREAD ? OT_THREAD : bit == _RT_CLASS ? OT_CLASS
                                        : bit == _RT_INSTANCE ? OT_INSTANCE : OT_FUNCPROTO));
    }
    raise("parameter %d has an invalid type '%s' ; expected: '%s'", i, typeName(t), expected.c_str());
  }
}

bool VM::callNative(NativeClosure* nc, SQInteger funcIdx, SQInteger nargs, Value& result) {
  // The native's window begins at base = funcIdx+1 and holds nargs arguments, followed by the
  // closure's outers. A non-null environment replaces the first argument slot.
  SQInteger base = funcIdx + 1;
  if (shared->nativeNesting >= kNativeNestingLimit) raise("Native stack overflow");
  if (nframes >= kMaxFrames || base + nargs + SQInteger(nc->outers.size()) + kNativeStackMargin * 4 >= kMaxStack) {
    raise("stack overflow");
  }
  checkParams(nc, base, nargs);
  Frame& f = frames[nframes++];
  f = Frame{nullptr, nullptr, nc, nullptr, base, base + nargs, 0, 0, SQInteger(traps.size()), false, false};
  top = base + nargs;
  for (const Value& o : nc->outers) push(o);
  if (!nc->env.isNull()) stack[base] = deref(nc->env);
  // Margin slots are counted into stackHigh for the native's own pushes.
  if (top + kNativeStackMargin > stackHigh) stackHigh = top + kNativeStackMargin;
  shared->nativeNesting++;
  SQInteger r;
  // Every exception leaving the native becomes SQ_ERROR. Non-VM exceptions set lastError from
  // their message or a fixed text.
  try {
    r = nc->fn(this);
  } catch (const VMError&) {
    r = SQ_ERROR;
  } catch (const std::exception& e) {
    lastError = shared->str(e.what());
    r = SQ_ERROR;
  } catch (...) {
    lastError = shared->str("unknown exception in native function");
    r = SQ_ERROR;
  }
  shared->nativeNesting--;
  // A suspend is honoured only when exactly one execution is running, the calling frame is a
  // script frame and the VM is not already suspended. Otherwise it becomes an error.
  if (r == SQ_SUSPEND_FLAG) {
    if (executions != 1 || nframes < 2 || frames[nframes - 2].native) {
      r = SQ_ERROR;
      lastError = shared->str("cannot suspend through native calls/metamethods");
    } else if (vmState == SQ_VMSTATE_SUSPENDED) {
      r = SQ_ERROR;
      lastError = shared->str("cannot suspend an already suspended vm");
    }
  }
  // The result is the topmost slot: a positive r returns stack[top-1], and 0 gives null. Then the
  // window is nulled and top drops to just above the callee slot.
  if (r == SQ_SUSPEND_FLAG) suspendValue = stack[top - 1];
  else if (r > 0) result = stack[top - 1];
  else result.setNull();
  for (SQInteger i = top; i-- > base;) stack[i].setNull();
  nframes--;
  top = funcIdx + 1;
  if (r == SQ_SUSPEND_FLAG) {
    // Records the slot that wakeup will fill with the resume value, then unwinds to execute by
    // exception.
    suspendSlot = funcIdx;
    throw VMSuspend{};
  }
  if (r < 0) throw VMError{};
  return true;
}

void VM::pushScriptFrame(Closure* c, SQInteger funcIdx, SQInteger nargs, bool entry) {
  FuncProto* p = c->fp();
  SQInteger base = funcIdx + 1;
  if (nframes >= kMaxFrames || base + p->maxStack + kNativeStackMargin * 4 >= kMaxStack) {
    raise("stack overflow");
  }
  SQInteger nparams = p->nparams;
  SQInteger vbase = SQInteger(vargs.size()), vcount = 0;
  // Extra arguments of a variadic function move into the shared vargs vector, and the frame
  // records their base and count. Missing trailing arguments take the closure's defaults. For
  // example, with nparams 3, one default and 2 arguments, slot 2 gets defaults[0].
  if (nargs != nparams) {
    if (p->varargs && nargs >= nparams) {
      vcount = nargs - nparams;
      for (SQInteger i = nparams; i < nargs; i++) {
        vargs.push_back(std::move(stack[base + i]));
        stack[base + i].setNull();
      }
    } else if (nargs < nparams && nparams - nargs <= p->ndefaults &&
               SQInteger(c->defaults.size()) == p->ndefaults) {
      SQInteger firstDefault = nparams - p->ndefaults;
      for (SQInteger i = nargs; i < nparams; i++) stack[base + i] = c->defaults[size_t(i - firstDefault)];
    } else {
      raise("wrong number of parameters");
    }
  }
  // A non-null environment replaces the first argument slot.
  if (!c->env.isNull()) stack[base] = deref(c->env);
  Frame& f = frames[nframes++];
  f = Frame{p->code.data(), c, nullptr, nullptr, base, base + nparams, vbase, vcount,
            SQInteger(traps.size()), entry, false};
  // The frame reserves its whole register area, base through base+maxStack.
  top = base + p->maxStack;
  if (top > stackHigh) stackHigh = top;
}

// Starts a call of stack[funcIdx]. Script closures get a frame (pushedFrame);
// everything else completes here with `result`.
bool VM::startCall(SQInteger funcIdx, SQInteger nargs, bool& pushedFrame, Value& result) {
  pushedFrame = false;
  Value& f = stack[funcIdx];
  switch (f.type) {
    case OT_CLOSURE: {
      Closure* c = f.closure();
      // A generator function does not run. A frame is built only to bind arguments, then its
      // registers and varargs move into a new Generator, and the frame is popped.
      if (c->fp()->generator) {
        pushScriptFrame(c, funcIdx, nargs, false);
        Frame& fr = frames[nframes - 1];
        Generator* g = new Generator(shared, c);
        result = Value(OT_GENERATOR, g);
        for (SQInteger i = fr.base; i < fr.sp; i++) g->saved.push_back(std::move(stack[i]));
        for (SQInteger i = 0; i < fr.vargsCount; i++) g->vargs.push_back(std::move(vargs[size_t(fr.vargsBase + i)]));
        popFrame();
        top = funcIdx + 1;
        return true;
      }
      pushScriptFrame(c, funcIdx, nargs, false);
      pushedFrame = true;
      return true;
    }
    case OT_NATIVECLOSURE: return callNative(f.native(), funcIdx, nargs, result);
    case OT_CLASS: return callClass(f.cls(), funcIdx, nargs, result, pushedFrame);
    case OT_TABLE:
    case OT_USERDATA:
    // The call metamethod found through delegation goes into funcIdx. Every slot from funcIdx up
    // shifts by one, so the called object comes before the original arguments, and the call
    // restarts with nargs+1.
    case OT_INSTANCE: {
      Value* mm = findDelegateSlot(f, MT_CALL);
      if (!mm) break;
      Value fn = *mm;
      for (SQInteger i = funcIdx + nargs; i >= funcIdx; i--) stack[i + 1] = std::move(stack[i]);
      stack[funcIdx] = fn;
      if (funcIdx + nargs + 2 > top) top = funcIdx + nargs + 2;
      return startCall(funcIdx, nargs + 1, pushedFrame, result);
    }
    default: break;
  }
  raise("attempt to call '%s'", typeName(f.type));
}

bool VM::callClass(Class* c, SQInteger funcIdx, SQInteger nargs, Value& result, bool& pushedFrame) {
  // Without a constructor, the new instance is the result and the arguments are cleared.
  Value inst(OT_INSTANCE, createInstance(c));
  Value ctor;
  if (!c->get(shared->constructorName, ctor)) {
    result = inst;
    for (SQInteger i = 1; i <= nargs; i++) stack[funcIdx + i].setNull();
    top = funcIdx + 1;
    return true;
  }
  stack[funcIdx + 1] = inst;
  // A plain script constructor runs in place, with the instance in both the callee and first
  // argument slots. Its frame is marked discardResult.
  if (ctor.type == OT_CLOSURE && !ctor.closure()->fp()->generator) {
    stack[funcIdx] = inst;
    pushScriptFrame(ctor.closure(), funcIdx, nargs, false);
    frames[nframes - 1].discardResult = true;
    pushedFrame = true;
    return true;
  }
  // Any other constructor runs to completion through a nested execute; its result is ignored and
  // the instance is returned.
  stack[funcIdx] = ctor;
  Value ignored;
  bool framePushed = false;
  startCall(funcIdx, nargs, framePushed, ignored);
  if (framePushed) {
    frames[nframes - 1].entry = true;
    if (!execute(false, ignored)) throw VMError{};
  }
  result = inst;
  top = funcIdx + 1;
  return true;
}

void VM::popFrame(SQInteger usedTop) {
  Frame& f = frames[nframes - 1];
  // Clears up to usedTop if it is given, else to top for a native frame or base+maxStack for a
  // script frame, capped at stackHigh. vargs and traps are cut back to their sizes at frame entry.
  // A generator still attached is marked dead.
  SQInteger end = usedTop >= 0 ? usedTop : f.native ? top : f.base + f.closure->fp()->maxStack;
  if (end > stackHigh) end = stackHigh;
  for (SQInteger i = f.base; i < end; i++) stack[i].setNull();
  if (f.vargsCount) vargs.resize(size_t(f.vargsBase));
  if (SQInteger(traps.size()) > f.trapBase) traps.resize(size_t(f.trapBase));
  if (f.gen) {
    f.gen->state = Generator::kDead;
    f.gen->saved.clear();
  }
  nframes--;
  // When the caller is a script frame, top returns to its register area.
  if (nframes > 0 && frames[nframes - 1].closure) {
    Frame& prev = frames[nframes - 1];
    top = prev.base + prev.closure->fp()->maxStack;
  }
}

bool VM::call(SQInteger funcIdx, SQInteger nargs, bool raiseError, Value& result) {
  bool pushed = false;
  try {
    startCall(funcIdx, nargs, pushed, result);
  } catch (const VMError&) {
    // The error handler runs only when the failure left no frame. The slots above the callee are
    // cleared.
    if (nframes == 0 && errorHandler.type != OT_NULL) callErrorHandler(lastError);
    for (SQInteger i = top; i-- > funcIdx + 1;) stack[i].setNull();
    top = funcIdx + 1;
    return false;
  } catch (const VMSuspend&) {
    return true;
  }
  if (!pushed) {
    top = funcIdx + 1;
    return true;
  }
  // Marking the frame entry makes execute's unwinding stop at it.
  frames[nframes - 1].entry = true;
  bool ok = execute(raiseError, result);
  if (vmState != SQ_VMSTATE_SUSPENDED) {
    for (SQInteger i = top; i-- > funcIdx + 1;) stack[i].setNull();
    top = funcIdx + 1;
  }
  return ok;
}

bool VM::callValueWithThis(const Value& f, const Value& self, const Value* args, SQInteger nargs,
                           Value& result, bool raiseError) {
  // Each call spends one step of stepsLeft. When the budget is exhausted, the call fails with an
  // error text.
  if (--stepsLeft < 0) {
    stepsLeft = 0;
    lastError = shared->str("execution limit exceeded");
    return false;
  }
  // Pushes f, self and the arguments at top; self counts as one argument. Afterwards the callee
  // slot is cleared and top restored, so the caller's stack is unchanged.
  SQInteger funcIdx = top;
  if (funcIdx + nargs + 2 + kNativeStackMargin >= kMaxStack) return false;
  push(f);
  push(self);
  for (SQInteger i = 0; i < nargs; i++) push(args[i]);
  // This check comes after the pushes, so a failure pops them again.
  if (shared->nativeNesting >= kNativeNestingLimit) {
    lastError = shared->str("Native stack overflow");
    pop(nargs + 2);
    return false;
  }
  shared->nativeNesting++;
  bool ok = call(funcIdx, nargs + 1, raiseError, result);
  shared->nativeNesting--;
  stack[funcIdx].setNull();
  top = funcIdx;
  return ok;
}

void VM::callErrorHandler(const Value& error) {
  // The handler is cleared during its own call so that an error inside it does not call it again.
  // lastError is restored afterwards.
  if (errorHandler.type != OT_CLOSURE && errorHandler.type != OT_NATIVECLOSURE) return;
  Value handler = errorHandler, ignored, saved = lastError;
  errorHandler.setNull();
  callValueWithThis(handler, root, &error, 1, ignored, false);
  errorHandler = handler;
  lastError = saved;
}

// Unwinds to the innermost handler of this execution; false when there is none.
bool VM::handleError(SQInteger entryFrame, bool raiseError) {
  // A trap belongs to this execution only if it lies above the entry frame's trapBase. Frames
  // above the trap's frame are popped, registers from the trap's sp are nulled, the error is
  // stored at sp and execution resumes at the handler.
  if (SQInteger(traps.size()) > frames[entryFrame].trapBase) {
    Trap t = traps.back();
    traps.pop_back();
    while (nframes - 1 > t.frame) popFrame();
    Frame& f = frames[nframes - 1];
    for (SQInteger i = t.sp; i < f.base + f.closure->fp()->maxStack; i++) stack[i].setNull();
    stack[t.sp] = lastError;
    f.sp = t.sp + 1;
    f.pc = t.handler;
    return true;
  }
  // With no trap, all frames of this execution are unwound, the entry frame included.
  if (raiseError) callErrorHandler(lastError);
  while (nframes > entryFrame) popFrame();
  return false;
}

bool VM::execute(bool raiseError, Value& result) {
  // The entry is the innermost frame flagged entry, or frame 0. executions counts nested runs, so
  // the state turns idle only when the outermost one ends. A trapped error loops back into run.
  SQInteger entry = nframes - 1;
  while (entry > 0 && !frames[entry].entry) entry--;
  executions++;
  for (;;) {
    try {
      vmState = SQ_VMSTATE_RUNNING;
      run(result);
      executions--;
      if (executions == 0) vmState = SQ_VMSTATE_IDLE;
      return true;
    } catch (const VMError&) {
      if (handleError(entry, raiseError)) continue;
      executions--;
      if (executions == 0) vmState = SQ_VMSTATE_IDLE;
      return false;
    } catch (const VMSuspend&) {
      // Suspension leaves every frame in place and returns the suspend value.
      executions--;
      vmState = SQ_VMSTATE_SUSPENDED;
      suspendRaise = raiseError;
      result = std::move(suspendValue);
      return true;
    }
  }
}

bool VM::wakeup(const Value& v, bool raiseError, Value& result) {
  // The slot recorded by callNative at suspension receives the resume value, as if the native call
  // had returned it.
  stack[suspendSlot] = v;
  suspendSlot = -1;
  vmState = SQ_VMSTATE_RUNNING;
  return execute(raiseError, result);
}

bool VM::resumeGenerator(Generator* g, Value& result) {
  if (g->state == Generator::kDead) raise("resuming dead generator");
  if (g->state == Generator::kRunning) raise("resuming active generator");
  Closure* c = g->closure.closure();
  FuncProto* p = c->fp();
  SQInteger funcIdx = top;
  SQInteger base = funcIdx + 1;
  if (nframes >= kMaxFrames || base + p->maxStack + kNativeStackMargin * 4 >= kMaxStack) raise("stack overflow");
  if (shared->nativeNesting >= kNativeNestingLimit) raise("Native stack overflow");
  // hold keeps the generator alive while it runs.
  Value hold(OT_GENERATOR, g);
  stack[funcIdx] = g->closure;
  SQInteger n = SQInteger(g->saved.size());
  // Saved registers, varargs and traps are restored at the current top. Trap sp and the pc were
  // stored relative to the frame, so they are made absolute again here.
  for (SQInteger i = 0; i < n; i++) stack[base + i] = std::move(g->saved[size_t(i)]);
  g->saved.clear();
  SQInteger vbase = SQInteger(vargs.size());
  for (Value& v : g->vargs) vargs.push_back(std::move(v));
  SQInteger vcount = SQInteger(g->vargs.size());
  g->vargs.clear();
  Frame& f = frames[nframes++];
  f = Frame{p->code.data() + g->pcOffset, c, nullptr, g, base, base + n, vbase, vcount,
            SQInteger(traps.size()), true, false};
  for (const Generator::SavedTrap& t : g->traps) {
    traps.push_back(Trap{nframes - 1, base + t.sp, p->code.data() + t.handler});
  }
  g->traps.clear();
  top = base + p->maxStack;
  if (top > stackHigh) stackHigh = top;
  g->state = Generator::kRunning;
  shared->nativeNesting++;
  // The frame is an entry frame, so execute returns when the generator yields or ends. On failure
  // the generator is dead and the error propagates.
  bool ok = execute(false, result);
  shared->nativeNesting--;
  stack[funcIdx].setNull();
  top = funcIdx;
  if (!ok) {
    g->state = Generator::kDead;
    throw VMError{};
  }
  return true;
}

void VM::yieldGenerator(Frame* f, SQInteger sp) {
  Generator* g = f->gen;
  g->saved.clear();
  // Stores registers up to sp, varargs, the pc as an offset, and traps relative to base and the
  // code start, so the frame can be rebuilt at any stack position.
  for (SQInteger i = f->base; i < sp; i++) g->saved.push_back(std::move(stack[i]));
  for (SQInteger i = 0; i < f->vargsCount; i++) g->vargs.push_back(std::move(vargs[size_t(f->vargsBase + i)]));
  g->pcOffset = f->pc - f->closure->fp()->code.data();
  for (size_t i = size_t(f->trapBase); i < traps.size(); i++) {
    const Trap& t = traps[i];
    g->traps.push_back(Generator::SavedTrap{t.sp - f->base, SQInteger(t.handler - f->closure->fp()->code.data())});
  }
  // Detaching gen first keeps popFrame from marking a suspended generator as dead.
  f->gen = nullptr;
  popFrame();
  g->state = Generator::kSuspended;
}

}  // namespace sq
