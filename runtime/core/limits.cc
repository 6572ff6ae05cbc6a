// The checks of runtime/api/limits.h.
#include "runtime/api/limits.h"

#include <cmath>
#include <string>

#include "runtime/api/runtime.h"

namespace rt {
namespace {

// For example, what "count" and rule "a finite number" give "count must be a finite number, got "
// followed by the number's text.
std::string Reason(std::string_view what, const std::string& rule, double got) {
  return std::string(what) + " must be " + rule + ", got " + NumberToText(got);
}

}  // namespace

// A NaN length fails the comparison and is reported too. With arg > 0, RaiseArgError never
// returns, so the general Raise is reached only when arg <= 0.
void CheckStringLength(double length, std::string_view operation, int arg) {
  if (length <= static_cast<double>(kMaxLength)) return;
  const std::string size = NumberToText(length) + " bytes, more than the limit of " +
                           std::to_string(kMaxLength) + " bytes";
  if (arg > 0) RaiseArgError(arg, operation, "the result would be " + size);
  Raise(ErrorInfo{.description = "argument error: '" + std::string(operation) +
                                 "' would make a string of " + size,
                  .operation = std::string(operation),
                  .gen_code = kErrArgument});
}

double FiniteArg(double n, int arg, std::string_view func, std::string_view what) {
  if (!std::isfinite(n)) RaiseArgError(arg, func, Reason(what, "a finite number", n));
  return n;
}

// Truncation goes toward zero, so with min 0 an argument of -0.5 becomes 0 and passes; 3.9 with
// max 3 passes as 3.
int64_t WholeArg(double n, int arg, std::string_view func, std::string_view what,
                 int64_t min, int64_t max) {
  const double whole = std::trunc(n);
  // Written so that NaN fails the test too.
  if (!(whole >= static_cast<double>(min) && whole <= static_cast<double>(max))) {
    RaiseArgError(arg, func,
                  Reason(what,
                         "a whole number from " + std::to_string(min) + " to " +
                             std::to_string(max),
                         n));
  }
  return static_cast<int64_t>(whole);
}

int64_t ClampedWholeArg(double n, int arg, std::string_view func, std::string_view what,
                        int64_t min, int64_t max) {
  // FiniteArg rejects NaN and infinities first, so the if_nan fallback of min is never reached
  // from here.
  return ClampWhole(FiniteArg(n, arg, func, what), min, max, min);
}

// For example, with min 1 and max 10: 0.9 gives 1, 12.5 gives 10, and 3.7 gives 3; infinities
// clamp to the nearer bound.
int64_t ClampWhole(double n, int64_t min, int64_t max, int64_t if_nan) {
  if (std::isnan(n)) return if_nan;
  const double whole = std::trunc(n);
  if (whole <= static_cast<double>(min)) return min;
  if (whole >= static_cast<double>(max)) return max;
  return static_cast<int64_t>(whole);
}

}  // namespace rt
