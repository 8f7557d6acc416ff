// Public embedding interface of the script language. The standard libraries
// and the interpreter use only this header.
#pragma once

#include <cstdint>

// Script integers are 32-bit signed and floats single precision, so SQObjectValue carries values
// of those widths. SQBool is an unsigned 32-bit value where SQTrue and SQFalse are 1 and 0.
typedef int32_t SQInteger;
typedef uint32_t SQUnsignedInteger;
typedef uint32_t SQHash;
typedef float SQFloat;
typedef char SQChar;
typedef SQUnsignedInteger SQBool;
typedef SQInteger SQRESULT;
typedef void* SQUserPointer;

#define SQTrue 1
#define SQFalse 0
#define SQ_OK 0
#define SQ_ERROR (-1)
// Only the sign is tested: SQ_OK (0) and any positive result succeed, SQ_ERROR (-1) and any other
// negative result fail.
#define SQ_FAILED(res) ((res) < 0)
#define SQ_SUCCEEDED(res) ((res) >= 0)
#define SQ_VMSTATE_IDLE 0
#define SQ_VMSTATE_RUNNING 1
#define SQ_VMSTATE_SUSPENDED 2
#define SQ_BYTECODE_STREAM_TAG 0xFAFA
#define SQ_MATCHTYPEMASKSTRING (-99999)
#define SQ_SUSPEND_FLAG (-666)

// These flag bits sit above the low 24 bits that hold the raw type. They let a type be tested for
// a property, such as being numeric or reference counted, with one bitwise AND.
#define SQOBJECT_REF_COUNTED 0x08000000
#define SQOBJECT_NUMERIC 0x04000000
#define SQOBJECT_DELEGABLE 0x02000000
#define SQOBJECT_CANBEFALSE 0x01000000

// Each raw type owns one distinct bit below 0x01000000, so several types can be ORed into one mask
// without touching the flag bits.
#define _RT_NULL 0x00000001
#define _RT_INTEGER 0x00000002
#define _RT_FLOAT 0x00000004
#define _RT_BOOL 0x00000008
#define _RT_STRING 0x00000010
#define _RT_TABLE 0x00000020
#define _RT_ARRAY 0x00000040
#define _RT_USERDATA 0x00000080
#define _RT_CLOSURE 0x00000100
#define _RT_NATIVECLOSURE 0x00000200
#define _RT_GENERATOR 0x00000400
#define _RT_USERPOINTER 0x00000800
#define _RT_THREAD 0x00001000
#define _RT_FUNCPROTO 0x00002000
#define _RT_CLASS 0x00004000
#define _RT_INSTANCE 0x00008000
#define _RT_WEAKREF 0x00010000
// Strips the flags. Example: OT_TABLE is 0x20 | 0x08000000 | 0x02000000 = 0x0A000020, and masking
// with 0x00FFFFFF leaves 0x20, which is _RT_TABLE.
#define _RAW_TYPE(type) ((type) & 0x00FFFFFF)

// Each enumerator is one raw type plus its flags. Null, integer, float and bool carry CANBEFALSE;
// integer and float carry NUMERIC; table, userdata and instance carry DELEGABLE; every heap type
// carries REF_COUNTED.
enum SQObjectType : uint32_t {
  OT_NULL = _RT_NULL | SQOBJECT_CANBEFALSE,
  OT_INTEGER = _RT_INTEGER | SQOBJECT_NUMERIC | SQOBJECT_CANBEFALSE,
  OT_FLOAT = _RT_FLOAT | SQOBJECT_NUMERIC | SQOBJECT_CANBEFALSE,
  OT_BOOL = _RT_BOOL | SQOBJECT_CANBEFALSE,
  OT_STRING = _RT_STRING | SQOBJECT_REF_COUNTED,
  OT_TABLE = _RT_TABLE | SQOBJECT_REF_COUNTED | SQOBJECT_DELEGABLE,
  OT_ARRAY = _RT_ARRAY | SQOBJECT_REF_COUNTED,
  OT_USERDATA = _RT_USERDATA | SQOBJECT_REF_COUNTED | SQOBJECT_DELEGABLE,
  OT_CLOSURE = _RT_CLOSURE | SQOBJECT_REF_COUNTED,
  OT_NATIVECLOSURE = _RT_NATIVECLOSURE | SQOBJECT_REF_COUNTED,
  OT_GENERATOR = _RT_GENERATOR | SQOBJECT_REF_COUNTED,
  // The only pointer type without REF_COUNTED: the engine stores the host pointer as is and keeps
  // no count for it.
  OT_USERPOINTER = _RT_USERPOINTER,
  OT_THREAD = _RT_THREAD | SQOBJECT_REF_COUNTED,
  OT_FUNCPROTO = _RT_FUNCPROTO | SQOBJECT_REF_COUNTED,
  OT_CLASS = _RT_CLASS | SQOBJECT_REF_COUNTED,
  OT_INSTANCE = _RT_INSTANCE | SQOBJECT_REF_COUNTED | SQOBJECT_DELEGABLE,
  OT_WEAKREF = _RT_WEAKREF | SQOBJECT_REF_COUNTED,
};

namespace sq {
class RefCounted;
class VM;
}  // namespace sq

typedef sq::VM* HSQUIRRELVM;

// Which member is valid depends on the _type beside it. pRefCounted is used for the REF_COUNTED
// types, and pUserPointer for OT_USERPOINTER.
union SQObjectValue {
  SQInteger nInteger;
  SQFloat fFloat;
  SQUserPointer pUserPointer;
  sq::RefCounted* pRefCounted;
};

// A type tag and a value. HSQOBJECT is the same struct, so a host can hold one outside the stack
// and pair it with sq_addref and sq_release.
struct SQObject {
  SQObjectType _type;
  SQObjectValue _unVal;
};
typedef SQObject HSQOBJECT;

typedef SQInteger (*SQFUNCTION)(HSQUIRRELVM);
typedef SQInteger (*SQRELEASEHOOK)(SQUserPointer, SQInteger size);
typedef void (*SQCOMPILERERROR)(HSQUIRRELVM, const SQChar* desc, const SQChar* source,
                                SQInteger line, SQInteger column);
typedef void (*SQPRINTFUNCTION)(HSQUIRRELVM, const SQChar* format, ...);
typedef SQInteger (*SQWRITEFUNC)(SQUserPointer, SQUserPointer, SQInteger);
typedef SQInteger (*SQREADFUNC)(SQUserPointer, SQUserPointer, SQInteger);
typedef SQInteger (*SQLEXREADFUNC)(SQUserPointer);

// Filled through the out parameter of sq_stackinfos for the requested call level.
struct SQStackInfos {
  const SQChar* funcname;
  const SQChar* source;
  SQInteger line;
};

// Carries the same values that sq_newclosure, sq_setnativeclosurename and sq_setparamscheck take
// separately, so a table of these can describe a set of native functions.
struct SQRegFunction {
  const SQChar* name;
  SQFUNCTION f;
  SQInteger nparamscheck;
  const SQChar* typemask;
};

// VM lifecycle and host hooks
HSQUIRRELVM sq_open(SQInteger initialstacksize);
HSQUIRRELVM sq_newthread(HSQUIRRELVM friendvm, SQInteger initialstacksize);
void sq_close(HSQUIRRELVM v);
void sq_setprintfunc(HSQUIRRELVM v, SQPRINTFUNCTION printfunc);
SQPRINTFUNCTION sq_getprintfunc(HSQUIRRELVM v);
void sq_setcompilererrorhandler(HSQUIRRELVM v, SQCOMPILERERROR f);
void sq_seterrorhandler(HSQUIRRELVM v);
SQInteger sq_getvmstate(HSQUIRRELVM v);
void sq_setforeignptr(HSQUIRRELVM v, SQUserPointer p);
SQUserPointer sq_getforeignptr(HSQUIRRELVM v);

// Stack
SQInteger sq_gettop(HSQUIRRELVM v);
// Stack positions are passed as SQInteger indices throughout. sq_pop takes a count of elements,
// not an index.
void sq_settop(HSQUIRRELVM v, SQInteger newtop);
void sq_push(HSQUIRRELVM v, SQInteger idx);
void sq_pop(HSQUIRRELVM v, SQInteger nelemstopop);
void sq_poptop(HSQUIRRELVM v);
void sq_remove(HSQUIRRELVM v, SQInteger idx);
SQObjectType sq_gettype(HSQUIRRELVM v, SQInteger idx);

// Values
void sq_pushnull(HSQUIRRELVM v);
void sq_pushinteger(HSQUIRRELVM v, SQInteger n);
void sq_pushfloat(HSQUIRRELVM v, SQFloat f);
void sq_pushbool(HSQUIRRELVM v, SQBool b);
void sq_pushstring(HSQUIRRELVM v, const SQChar* s, SQInteger len);
void sq_pushuserpointer(HSQUIRRELVM v, SQUserPointer p);
void sq_pushroottable(HSQUIRRELVM v);
void sq_pushregistrytable(HSQUIRRELVM v);
void sq_pushconsttable(HSQUIRRELVM v);
SQRESULT sq_getstring(HSQUIRRELVM v, SQInteger idx, const SQChar** s);
SQInteger sq_getsize(HSQUIRRELVM v, SQInteger idx);
SQRESULT sq_getinteger(HSQUIRRELVM v, SQInteger idx, SQInteger* i);
SQRESULT sq_getfloat(HSQUIRRELVM v, SQInteger idx, SQFloat* f);
SQRESULT sq_getbool(HSQUIRRELVM v, SQInteger idx, SQBool* b);
SQRESULT sq_getuserpointer(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p);
SQRESULT sq_getthread(HSQUIRRELVM v, SQInteger idx, HSQUIRRELVM* thread);
SQRESULT sq_tostring(HSQUIRRELVM v, SQInteger idx);
void sq_tobool(HSQUIRRELVM v, SQInteger idx, SQBool* b);

// Objects and slots
void sq_newtable(HSQUIRRELVM v);
void sq_newarray(HSQUIRRELVM v, SQInteger size);
SQRESULT sq_arrayappend(HSQUIRRELVM v, SQInteger idx);
SQRESULT sq_newslot(HSQUIRRELVM v, SQInteger idx, SQBool bstatic);
// Shorthand for a non-static new slot.
#define sq_createslot(v, n) sq_newslot(v, n, SQFalse)
SQRESULT sq_set(HSQUIRRELVM v, SQInteger idx);
SQRESULT sq_get(HSQUIRRELVM v, SQInteger idx);
SQRESULT sq_rawget(HSQUIRRELVM v, SQInteger idx);
SQRESULT sq_rawset(HSQUIRRELVM v, SQInteger idx);
SQRESULT sq_setdelegate(HSQUIRRELVM v, SQInteger idx);
SQRESULT sq_getdelegate(HSQUIRRELVM v, SQInteger idx);

// Classes, instances, userdata
SQRESULT sq_newclass(HSQUIRRELVM v, SQBool hasbase);
SQRESULT sq_settypetag(HSQUIRRELVM v, SQInteger idx, SQUserPointer typetag);
SQRESULT sq_gettypetag(HSQUIRRELVM v, SQInteger idx, SQUserPointer* typetag);
SQRESULT sq_createinstance(HSQUIRRELVM v, SQInteger idx);
SQRESULT sq_setinstanceup(HSQUIRRELVM v, SQInteger idx, SQUserPointer p);
// Here the type tag is an input to compare against; sq_getuserdata below returns the tag through
// an out pointer instead.
SQRESULT sq_getinstanceup(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p, SQUserPointer typetag);
void sq_setreleasehook(HSQUIRRELVM v, SQInteger idx, SQRELEASEHOOK hook);
SQUserPointer sq_newuserdata(HSQUIRRELVM v, SQUnsignedInteger size);
SQRESULT sq_getuserdata(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p, SQUserPointer* typetag);

// Native closures
void sq_newclosure(HSQUIRRELVM v, SQFUNCTION func, SQUnsignedInteger nfreevars);
SQRESULT sq_setnativeclosurename(HSQUIRRELVM v, SQInteger idx, const SQChar* name);
SQRESULT sq_setparamscheck(HSQUIRRELVM v, SQInteger nparamscheck, const SQChar* typemask);
SQRESULT sq_throwerror(HSQUIRRELVM v, const SQChar* err);

// Compiling, calling, errors
SQRESULT sq_compile(HSQUIRRELVM v, SQLEXREADFUNC read, SQUserPointer p, const SQChar* sourcename,
                    SQBool raiseerror);
SQRESULT sq_compilebuffer(HSQUIRRELVM v, const SQChar* s, SQInteger size,
                          const SQChar* sourcename, SQBool raiseerror);
// Compiled closures: write the closure on top of the stack (left there) as a
// stream starting with the two bytes 0xFA 0xFA; read one back and push it.
SQRESULT sq_writeclosure(HSQUIRRELVM v, SQWRITEFUNC writefunc, SQUserPointer up);
SQRESULT sq_readclosure(HSQUIRRELVM v, SQREADFUNC readfunc, SQUserPointer up);
SQRESULT sq_call(HSQUIRRELVM v, SQInteger params, SQBool retval, SQBool raiseerror);
SQRESULT sq_wakeupvm(HSQUIRRELVM v, SQBool resumedret, SQBool retval, SQBool raiseerror);
void sq_getlasterror(HSQUIRRELVM v);
void sq_reseterror(HSQUIRRELVM v);

// References and the collector
SQRESULT sq_getstackobj(HSQUIRRELVM v, SQInteger idx, HSQOBJECT* po);
// sq_pushobject takes the handle by value. sq_addref and sq_release take a pointer, so they can
// act on the host's own copy.
void sq_pushobject(HSQUIRRELVM v, HSQOBJECT obj);
void sq_addref(HSQUIRRELVM v, HSQOBJECT* po);
SQBool sq_release(HSQUIRRELVM v, HSQOBJECT* po);
void sq_resetobject(HSQOBJECT* po);
SQInteger sq_collectgarbage(HSQUIRRELVM v);

// Engine extension: after `steps` more calls and loop iterations the running
// script fails with "execution limit exceeded" (0 removes the limit). Used to
// run untrusted input such as fuzzer-generated scripts.
void sq_setexecutionlimit(HSQUIRRELVM v, long long steps);

// Engine extension: pushes a text listing of the bytecode of the script
// closure at idx (and of the functions nested in it).
SQRESULT sq_disassemble(HSQUIRRELVM v, SQInteger idx);

// Debug information
SQRESULT sq_stackinfos(HSQUIRRELVM v, SQInteger level, SQStackInfos* si);
const SQChar* sq_getlocal(HSQUIRRELVM v, SQUnsignedInteger level, SQUnsignedInteger idx);
