// Call-stack inspection: frame names and lines, local enumeration, getinfos.
#include "baselib.h"

using namespace sq;

namespace {

// Level 0 is the innermost (most recent) frame and higher levels walk outward, so with nframes 3,
// level 0 maps to frames[2] and level 2 to frames[0]; any level outside that range yields null.
Frame* frameAt(HSQUIRRELVM v, SQInteger level) {
  if (level < 0 || level >= v->nframes) return nullptr;
  return &v->frames[v->nframes - 1 - level];
}

// The frame keeps pc as a pointer into the function's code array, and the result is that pointer's
// offset minus one, so a pc at code.data()+5 gives 4.
SQInteger currentPc(const Frame* f) {
  return SQInteger(f->pc - f->closure->fp()->code.data()) - 1;
}

}  // namespace

SQInteger FuncProto::lineAt(SQInteger pc) const {
  SQInteger line = lines.empty() ? 0 : lines.front().line;
  for (const LineInfo& li : lines) {
    if (li.pc > pc) break;
    line = li.line;
  }
  return line;
}

SQRESULT sq_stackinfos(HSQUIRRELVM v, SQInteger level, SQStackInfos* si) {
  Frame* f = frameAt(v, level);
  if (!f) return SQ_ERROR;
  // Native frames have no source position: the name falls back to "unknown", the source is
  // "NATIVE" and the line is -1.
  if (f->native) {
    si->funcname = f->native->name.type == OT_STRING ? f->native->name.str()->c_str() : "unknown";
    si->source = "NATIVE";
    si->line = -1;
    return SQ_OK;
  }
  FuncProto* p = f->closure->fp();
  // Unlike the native case, missing names or sources are left null here, and callers such as
  // stackInfos substitute "unknown".
  si->funcname = p->name.type == OT_STRING ? p->name.str()->c_str() : nullptr;
  si->source = p->source.type == OT_STRING ? p->source.str()->c_str() : nullptr;
  si->line = p->lineAt(currentPc(f));
  return SQ_OK;
}

const SQChar* sq_getlocal(HSQUIRRELVM v, SQUnsignedInteger level, SQUnsignedInteger idx) {
  Frame* f = frameAt(v, SQInteger(level));
  if (!f || f->native) return nullptr;
  Closure* c = f->closure;
  FuncProto* p = c->fp();
  // Index space: free variables (outers) come first, then locals. An outer index the closure has
  // no slot for pushes null.
  if (idx < p->freeNames.size()) {
    v->push(idx < c->outers.size() ? c->outers[idx] : Value());
    return p->freeNames[idx].str()->c_str();
  }
  idx -= SQUnsignedInteger(p->freeNames.size());
  SQInteger pc = currentPc(f);
  // A local counts only while startPc <= pc < endPc, and idx counts live locals in table order.
  // Its value is pushed onto v's stack, so the caller must pop it.
  for (const LocalVarInfo& lv : p->locals) {
    if (pc < lv.startPc || pc >= lv.endPc) continue;
    if (idx-- == 0) {
      v->push(v->stack[f->base + lv.slot]);
      return lv.name.str()->c_str();
    }
  }
  return nullptr;
}

namespace sq {

// Returns null for an invalid level; otherwise a table with func, src, line and a locals table of
// name to value.
Value stackInfos(VM* vm, SQInteger level) {
  SQStackInfos si;
  if (SQ_FAILED(sq_stackinfos(vm, level, &si))) return Value();
  SharedState* ss = vm->ss();
  Table* t = new Table(ss, 0);
  Value tv(OT_TABLE, t);
  t->newSlot(ss->str("func"), ss->str(si.funcname ? si.funcname : "unknown"));
  t->newSlot(ss->str("src"), ss->str(si.source ? si.source : "unknown"));
  t->newSlot(ss->str("line"), Value(si.line));
  Table* locals = new Table(ss, 0);
  t->newSlot(ss->str("locals"), Value(OT_TABLE, locals));
  // Asks for locals by increasing index until sq_getlocal returns null. Each hit leaves its value
  // on the stack, which is copied from the top and popped again so the stack stays balanced.
  for (SQUnsignedInteger i = 0;; i++) {
    const char* name = sq_getlocal(vm, SQUnsignedInteger(level), i);
    if (!name) break;
    locals->newSlot(ss->str(name), vm->top1());
    vm->pop(1);
  }
  return tv;
}

// Anything that is not a script closure is read as a native closure, so callers must pass only
// those two types. Script closures list parameter names with "..." appended when varargs; natives
// report their check count, plus typecheck masks, or null when none are registered.
Value infosOf(VM* vm, const Value& f) {
  SharedState* ss = vm->ss();
  Table* t = new Table(ss, 0);
  Value tv(OT_TABLE, t);
  if (f.type == OT_CLOSURE) {
    FuncProto* p = f.closure()->fp();
    t->newSlot(ss->str("native"), Value(false));
    t->newSlot(ss->str("name"), p->name);
    t->newSlot(ss->str("src"), p->source);
    Array* params = new Array(ss, 0);
    params->items = p->paramNames;
    if (p->varargs) params->items.push_back(ss->str("..."));
    t->newSlot(ss->str("parameters"), Value(OT_ARRAY, params));
    t->newSlot(ss->str("varargs"), Value(p->varargs));
    return tv;
  }
  NativeClosure* nc = f.native();
  t->newSlot(ss->str("native"), Value(true));
  t->newSlot(ss->str("name"), nc->name);
  t->newSlot(ss->str("paramscheck"), Value(nc->nparamscheck));
  Value typecheck;
  if (!nc->typecheck.empty()) {
    Array* masks = new Array(ss, 0);
    typecheck = Value(OT_ARRAY, masks);
    for (SQInteger m : nc->typecheck) masks->items.push_back(Value(m));
  }
  t->newSlot(ss->str("typecheck"), typecheck);
  return tv;
}

}  // namespace sq
