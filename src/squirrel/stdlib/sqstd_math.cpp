/*
 * Fills a table with math functions for scripts, plus the RAND_MAX and PI constants. Most
 * functions go through the unary and binary templates, which read float arguments, call a C
 * library function in double and push the result narrowed to a float. abs, rand and srand are
 * written by hand. rand and srand share one process-wide generator: srand sets its seed and rand
 * pushes its next value.
 */
#include "float_narrow.h"
#include "msvc_rand.h"
#include "sqstd_libraries.h"
#include "sqstd_registration.h"

#include <cmath>

namespace sqstd {

namespace {

constexpr SQFloat kPi = 3.14159265358979323846f;

// Each function computes in double on the single-precision argument and
// returns single precision.
template <double (*F)(double)>
SQInteger unary(HSQUIRRELVM v) {
  // floatArgument yields a single-precision value that widens exactly to double, so the only
  // rounding is the final narrowing; sqrt(2) is computed as about 1.41421356 in double and stored
  // as the nearest float.
  sq_pushfloat(v, narrowToFloat(F(floatArgument(v, 2))));
  return 1;
}

template <double (*F)(double, double)>
SQInteger binary(HSQUIRRELVM v) {
  sq_pushfloat(v, narrowToFloat(F(floatArgument(v, 2), floatArgument(v, 3))));
  return 1;
}

double cSqrt(double x) { return std::sqrt(x); }
double cSin(double x) { return std::sin(x); }
double cCos(double x) { return std::cos(x); }
double cAsin(double x) { return std::asin(x); }
double cAcos(double x) { return std::acos(x); }
double cTan(double x) { return std::tan(x); }
double cAtan(double x) { return std::atan(x); }
double cLog(double x) { return std::log(x); }
double cLog10(double x) { return std::log10(x); }
double cExp(double x) { return std::exp(x); }
double cFloor(double x) { return std::floor(x); }
double cCeil(double x) { return std::ceil(x); }
double cFabs(double x) { return std::fabs(x); }
double cAtan2(double y, double x) { return std::atan2(y, x); }
double cPow(double x, double y) { return std::pow(x, y); }

// Integer absolute value; the most negative integer stays itself instead of
// overflowing.
SQInteger mathAbs(HSQUIRRELVM v) {
  SQInteger i = integerArgument(v, 2);
  // Negating in unsigned arithmetic cannot overflow: -7 converts to 2^32-7, and subtracting that
  // from 0 wraps to 7.
  uint32_t magnitude = i < 0 ? 0u - static_cast<uint32_t>(i) : static_cast<uint32_t>(i);
  sq_pushinteger(v, static_cast<SQInteger>(magnitude));
  return 1;
}

SQInteger mathRand(HSQUIRRELVM v) {
  sq_pushinteger(v, MsvcRand::process().next());
  return 1;
}

SQInteger mathSrand(HSQUIRRELVM v) {
  MsvcRand::process().seed(static_cast<uint32_t>(integerArgument(v, 2)));
  return 0;
}

// Each entry gives the script name, the native, the parameter count including this, and a typemask
// where '.' accepts any this and 'n' any number.
constexpr SQRegFunction kMathFunctions[] = {
    {"sqrt", unary<cSqrt>, 2, ".n"},     {"sin", unary<cSin>, 2, ".n"},
    {"cos", unary<cCos>, 2, ".n"},       {"asin", unary<cAsin>, 2, ".n"},
    {"acos", unary<cAcos>, 2, ".n"},     {"log", unary<cLog>, 2, ".n"},
    {"log10", unary<cLog10>, 2, ".n"},   {"tan", unary<cTan>, 2, ".n"},
    {"atan", unary<cAtan>, 2, ".n"},     {"atan2", binary<cAtan2>, 3, ".nn"},
    {"pow", binary<cPow>, 3, ".nn"},     {"floor", unary<cFloor>, 2, ".n"},
    {"ceil", unary<cCeil>, 2, ".n"},     {"exp", unary<cExp>, 2, ".n"},
    {"srand", mathSrand, 2, ".n"},       {"rand", mathRand, 1, nullptr},
    {"fabs", unary<cFabs>, 2, ".n"},     {"abs", mathAbs, 2, ".n"},
};

}  // namespace

}  // namespace sqstd

SQRESULT sqstd_register_mathlib(HSQUIRRELVM v) {
  if (!sqstd::hasSlotContainerOnTop(v)) return sq_throwerror(v, "table expected");
  sqstd::registerFunctions(v, sqstd::kMathFunctions);
  sq_pushinteger(v, sqstd::MsvcRand::kRandMax);
  sqstd::setSlot(v, "RAND_MAX");
  sq_pushfloat(v, sqstd::kPi);
  sqstd::setSlot(v, "PI");
  return SQ_OK;
}
