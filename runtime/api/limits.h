// The runtime's limits on the values it builds, and the checks that hold
// every built-in, operator and library to them.
//
// Every place that makes a string, an array or a whole number out of what a
// program passed goes through the checks below, so that one limit and one
// wording apply everywhere and no size or conversion can crash the host.
#ifndef RUNTIME_API_LIMITS_H_
#define RUNTIME_API_LIMITS_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace rt {

// The longest character string (in bytes) and the largest array (in
// elements) the runtime makes: 64 MiB.  Asking for more is an argument error
// rather than an exhausted memory.
inline constexpr size_t kMaxLength = 64 * 1024 * 1024;

// The deepest nesting of arrays that printing and copying walk into.  An
// array 10,000 levels deep is far beyond any real data; a deeper one is
// almost always built by a runaway loop, and saying so beats printing
// megabytes of braces.
inline constexpr size_t kMaxNesting = 10000;

// Raises an argument error when a string of `length` bytes would be longer
// than kMaxLength.  `operation` is the function or operator that builds it;
// `arg` the 1-based argument the size comes from, or 0 for an operator (the
// message then names the operator).  `length` is a double so that a sum or a
// product of sizes cannot wrap around before it is checked.
void CheckStringLength(double length, std::string_view operation, int arg = 0);

// Whole numbers out of numeric arguments ------------------------------------
//
// A number where a whole number is needed (a work-area number, a count, a
// position, a width) is truncated toward zero.  NaN and the infinities never
// stand for a whole number: each helper raises "bad argument #arg to 'FUNC'
// (WHAT must be ..., got x)" for them.  `what` names the argument, e.g.
// "work area" or "length".  REQUIRES for every range: min and max within
// +-2^53, where every whole number is exact as a double.

// The number itself, when it is finite.
double FiniteArg(double n, int arg, std::string_view func, std::string_view what);

// The whole number, which must lie in [min, max]; any other is an error.
// For arguments with a fixed range, such as work-area numbers.
int64_t WholeArg(double n, int arg, std::string_view func, std::string_view what,
                 int64_t min, int64_t max);

// The whole number held to [min, max]: a finite number outside is moved to
// the nearest end.  For arguments where every finite number has a meaning: a
// screen position past the edge is clipped, a start past the end finds
// nothing.
int64_t ClampedWholeArg(double n, int arg, std::string_view func, std::string_view what,
                        int64_t min, int64_t max);

// A number the runtime reads back from a variable rather than an argument
// (an object's row, a status code) as a whole number held to [min, max];
// NaN gives `if_nan`.  Unlike a plain cast it is never undefined.
int64_t ClampWhole(double n, int64_t min, int64_t max, int64_t if_nan);

}  // namespace rt

#endif  // RUNTIME_API_LIMITS_H_
