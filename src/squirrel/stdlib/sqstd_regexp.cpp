/*
 * Defines the regexp class that the string library adds to its table. Each instance holds a
 * heap-allocated Regexp behind its instance pointer, tagged so that the methods reject other
 * objects. The constructor and _cloned attach the matcher, the release hook deletes it, and the
 * other methods reach it through getRegexp. search and capture report spans as tables with begin
 * and end, and return null when nothing matches.
 */
#include "regexp_engine.h"
#include "sqstd_registration.h"
#include "sqstd_string.h"

#include <memory>
#include <string_view>

namespace sqstd {

namespace {

// Any unique address serves as the class's type tag.
const char kRegexpTagAnchor = 0;
const SQUserPointer kRegexpTypeTag = const_cast<char*>(&kRegexpTagAnchor);

SQInteger releaseRegexp(SQUserPointer p, SQInteger) {
  delete static_cast<Regexp*>(p);
  return 1;
}

SQInteger attachRegexp(HSQUIRRELVM v, std::unique_ptr<Regexp> re) {
  // Ownership passes to the instance only after the attach succeeds; on failure the unique_ptr
  // still owns the matcher and deletes it.
  if (!attachInstancePointer(v, kRegexpTypeTag, re.get(), releaseRegexp)) return SQ_ERROR;
  re.release();
  return 0;
}

bool getRegexp(HSQUIRRELVM v, Regexp*& out) {
  SQUserPointer p = nullptr;
  if (SQ_FAILED(sq_getinstanceup(v, 1, &p, kRegexpTypeTag))) return false;
  out = static_cast<Regexp*>(p);
  // A correctly tagged instance can still hold null, for example a clone whose copy failed; it is
  // rejected here instead of being dereferenced.
  if (!out) sq_throwerror(v, "the regexp is invalid");
  return out != nullptr;
}

SQInteger regexpConstructor(HSQUIRRELVM v) {
  return nativeGuard(v, [&] { return attachRegexp(v, std::make_unique<Regexp>(stringArgument(v, 2))); });
}

// A clone starts out sharing the original's matcher; it gets its own copy.
SQInteger regexpCloned(HSQUIRRELVM v) {
  // The clone's pointer is cleared first because attachInstancePointer releases the old pointer,
  // which here is still the original's matcher; without this step the original would lose its
  // matcher to the clone's release.
  sq_setinstanceup(v, 1, nullptr);
  SQUserPointer p = nullptr;
  if (SQ_FAILED(sq_getinstanceup(v, 2, &p, kRegexpTypeTag)) || !p) return SQ_ERROR;
  return nativeGuard(v, [&] { return attachRegexp(v, std::make_unique<Regexp>(*static_cast<Regexp*>(p))); });
}

// A negative start becomes a huge offset, which the engine refuses like any
// start past the end.
size_t startArg(HSQUIRRELVM v) {
  // An omitted start means 0, so the search begins at the first character.
  SQInteger start = sq_gettop(v) > 2 ? integerArgument(v, 3) : 0;
  return start < 0 ? std::string_view::npos : static_cast<size_t>(start);
}

void pushSpan(HSQUIRRELVM v, const RegexpSpan& span) {
  sq_newtable(v);
  sq_pushinteger(v, span.begin);
  setSlot(v, "begin");
  sq_pushinteger(v, span.end);
  setSlot(v, "end");
}

SQInteger regexpMatch(HSQUIRRELVM v) {
  Regexp* re;
  if (!getRegexp(v, re)) return SQ_ERROR;
  return nativeGuard(v, [&] {
    sq_pushbool(v, re->match(stringArgument(v, 2)) ? SQTrue : SQFalse);
    return SQInteger{1};
  });
}

SQInteger regexpSearch(HSQUIRRELVM v) {
  Regexp* re;
  if (!getRegexp(v, re)) return SQ_ERROR;
  return nativeGuard(v, [&] {
    std::optional<RegexpSpan> found = re->search(stringArgument(v, 2), startArg(v));
    if (!found) return SQInteger{0};
    pushSpan(v, *found);
    return SQInteger{1};
  });
}

SQInteger regexpCapture(HSQUIRRELVM v) {
  Regexp* re;
  if (!getRegexp(v, re)) return SQ_ERROR;
  return nativeGuard(v, [&] {
    auto groups = re->capture(stringArgument(v, 2), startArg(v));
    if (!groups) return SQInteger{0};
    // The array gets one begin/end table per span, in the order capture returned them.
    sq_newarray(v, 0);
    for (const RegexpSpan& span : *groups) {
      pushSpan(v, span);
      sq_arrayappend(v, -2);
    }
    return SQInteger{1};
  });
}

SQInteger regexpSubexpCount(HSQUIRRELVM v) {
  Regexp* re;
  if (!getRegexp(v, re)) return SQ_ERROR;
  sq_pushinteger(v, re->subexpCount());
  return 1;
}

SQInteger regexpTypeOf(HSQUIRRELVM v) {
  sq_pushstring(v, "regexp", -1);
  return 1;
}

constexpr SQRegFunction kRegexpMethods[] = {
    {"constructor", regexpConstructor, 2, ".s"}, {"match", regexpMatch, 2, "xs"},
    {"search", regexpSearch, -2, "xsn"},         {"capture", regexpCapture, -2, "xsn"},
    {"subexpcount", regexpSubexpCount, 1, "x"},  {"_typeof", regexpTypeOf, 1, "x"},
    {"_cloned", regexpCloned, 2, "xx"},
};

}  // namespace

void declareRegexpClass(HSQUIRRELVM v) {
  sq_newclass(v, SQFalse);
  sq_settypetag(v, -1, kRegexpTypeTag);
  registerFunctions(v, kRegexpMethods);
  setSlot(v, "regexp");
}

}  // namespace sqstd
