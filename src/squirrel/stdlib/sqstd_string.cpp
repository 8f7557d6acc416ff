/*
 * Registers format, strip, lstrip, rstrip and split, then adds the regexp class. format hands the
 * format string to a StringFormatter, which pulls the remaining stack values through
 * StackArguments. The other functions take string views of their arguments and push each result as
 * a new string.
 */
#include "sqstd_string.h"

#include "sqstd_libraries.h"
#include "sqstd_registration.h"
#include "string_format.h"
#include "string_strip.h"

#include <string>

namespace sqstd {

namespace {

void pushString(HSQUIRRELVM v, std::string_view s) {
  // An empty view may have no usable data pointer, so an empty literal is passed instead.
  sq_pushstring(v, s.empty() ? "" : s.data(), static_cast<SQInteger>(s.size()));
}

// format's arguments are the values after the format string.
class StackArguments : public FormatArguments {
 public:
  StackArguments(HSQUIRRELVM v, SQInteger first) : v_(v), first_(first) {}

  // For format("%d %s", 1, "x") the stack holds this, the format, 1 and "x"; first is 3 and top is
  // 4, which gives 2 arguments.
  int32_t count() const override { return sq_gettop(v_) - first_ + 1; }
  bool getString(int32_t i, std::string_view& out) const override {
    // Strings must match by type, while numbers go through the VM's getters, so an integer can
    // fill %f.
    if (sq_gettype(v_, first_ + i) != OT_STRING) return false;
    out = stringArgument(v_, first_ + i);
    return true;
  }
  bool getInteger(int32_t i, int32_t& out) const override { return SQ_SUCCEEDED(sq_getinteger(v_, first_ + i, &out)); }
  bool getFloat(int32_t i, float& out) const override { return SQ_SUCCEEDED(sq_getfloat(v_, first_ + i, &out)); }

 private:
  HSQUIRRELVM v_;
  SQInteger first_;
};

SQInteger stringFormat(HSQUIRRELVM v) {
  // Reused between calls: format never calls back into scripts.
  thread_local StringFormatter formatter;
  thread_local std::string out;
  return nativeGuard(v, [&] {
    if (const char* error = formatter.format(stringArgument(v, 2), StackArguments(v, 3), out)) {
      return sq_throwerror(v, error);
    }
    pushString(v, out);
    return SQInteger{1};
  });
}

template <std::string_view (*Strip)(std::string_view)>
SQInteger stringStrip(HSQUIRRELVM v) {
  pushString(v, Strip(stringArgument(v, 2)));
  return 1;
}

SQInteger stringSplit(HSQUIRRELVM v) {
  std::string_view separators = stringArgument(v, 3);
  // An empty separator set is refused before the array is pushed, so the stack stays as it was.
  if (separators.empty()) return sq_throwerror(v, "empty separators string");
  sq_newarray(v, 0);
  forEachPiece(stringArgument(v, 2), separators, [v](std::string_view piece) {
    pushString(v, piece);
    sq_arrayappend(v, -2);
  });
  return 1;
}

constexpr SQRegFunction kStringFunctions[] = {
    {"format", stringFormat, -2, ".s"},        {"strip", stringStrip<strip>, 2, ".s"},
    {"lstrip", stringStrip<lstrip>, 2, ".s"},  {"rstrip", stringStrip<rstrip>, 2, ".s"},
    {"split", stringSplit, 3, ".ss"},
};

}  // namespace

}  // namespace sqstd

SQRESULT sqstd_register_stringlib(HSQUIRRELVM v) {
  if (!sqstd::hasSlotContainerOnTop(v)) return sq_throwerror(v, "table expected");
  sqstd::registerFunctions(v, sqstd::kStringFunctions);
  sqstd::declareRegexpClass(v);
  return 1;
}
