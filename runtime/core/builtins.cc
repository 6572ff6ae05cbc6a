// Registration of the built-in tables and the argument readers they share.
#include "runtime/core/builtins.h"

#include <cmath>

namespace rt {

// Each of the five group tables is passed to RegisterFunctions in turn.
void RegisterCoreBuiltins() {
  RegisterFunctions(builtins::ValueFunctions());
  RegisterFunctions(builtins::StringFunctions());
  RegisterFunctions(builtins::DateFunctions());
  RegisterFunctions(builtins::ArrayFunctions());
  RegisterFunctions(builtins::CallFunctions());
}

namespace builtins {
namespace {

// Builds the reason from the expected and the actual type. For example, NumArg given a date gives
// "numeric expected, got date".
[[noreturn]] void Expected(int n, std::string_view func, const char* what,
                           const Value& got) {
  std::string reason = std::string(what) + " expected, got ";
  switch (got.type()) {
    case Type::kNil: reason += "NIL"; break;
    case Type::kString: reason += "character"; break;
    case Type::kNumber: reason += "numeric"; break;
    case Type::kDate: reason += "date"; break;
    case Type::kLogical: reason += "logical"; break;
    case Type::kArray: reason += "array"; break;
    case Type::kBlock: reason += "block"; break;
    case Type::kObject: reason += "object"; break;
  }
  RaiseArgError(n, func, reason);
}

}  // namespace

// `n` is 1-based here, so argument 1 is read from `f.arg(0)`.
const std::string& StrArg(Frame& f, int n, std::string_view func) {
  const Value& v = f.arg(n - 1);
  if (!v.is_string()) Expected(n, func, "character", v);
  return v.str();
}

double NumArg(Frame& f, int n, std::string_view func) {
  const Value& v = f.arg(n - 1);
  if (!v.is_number()) Expected(n, func, "numeric", v);
  return v.num();
}

// A NIL or missing argument returns `fallback`. Anything else must be numeric.
double OptNumArg(Frame& f, int n, std::string_view func, double fallback) {
  return f.arg(n - 1).is_nil() ? fallback : NumArg(f, n, func);
}

Date DateArg(Frame& f, int n, std::string_view func) {
  const Value& v = f.arg(n - 1);
  if (!v.is_date()) Expected(n, func, "date", v);
  return v.date();
}

const ArrayPtr& ArrayArg(Frame& f, int n, std::string_view func) {
  const Value& v = f.arg(n - 1);
  if (!v.is_array()) Expected(n, func, "array", v);
  return v.array();
}

// The finiteness check comes first. Zero and negative values then return 0 before WholeArg, so -3
// gives 0 and never reaches the upper bound check against kMaxLength.
size_t LengthArg(Frame& f, int n, std::string_view func) {
  double d = FiniteArg(NumArg(f, n, func), n, func, "length");
  if (d <= 0) return 0;
  return static_cast<size_t>(WholeArg(d, n, func, "length", 0, kMaxLength));
}

// Only NIL or a missing argument takes `fallback`. Zero or a negative value still becomes 0
// through LengthArg.
size_t OptLengthArg(Frame& f, int n, std::string_view func, size_t fallback) {
  return f.arg(n - 1).is_nil() ? fallback : LengthArg(f, n, func);
}

}  // namespace builtins
}  // namespace rt
