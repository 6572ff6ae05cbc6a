// Helpers shared by the console's built-in functions.
#ifndef RUNTIME_CONSOLE_BUILTINS_H_
#define RUNTIME_CONSOLE_BUILTINS_H_

#include <span>
#include <string>

#include "runtime/api/console.h"
#include "runtime/api/runtime.h"

namespace rt::console {

// Argument i (0-based) as a screen position or amount: `fallback` when NIL
// or not passed; a number is truncated and held to +-1e6 (anything past the
// screen is clipped anyway); NaN, an infinity or another type raises
// "bad argument".
int IntArg(Frame& frame, int i, int fallback, const char* func);

// A key, event or colour code from argument i (0-based): truncated and held
// to +-1e9; NaN or an infinity raises "bad argument".  REQUIRES: a number.
int CodeArg(const Value& v, int i, const char* func, const char* what);

// The text a value shows as on the screen (strings as they are, numbers as
// STR() gives them, dates as DTOC() gives them, logicals T/F, NIL "NIL").
std::string DisplayText(const Value& v);

// The registration tables of the two halves of the built-ins.
std::span<const FunctionEntry> ScreenBuiltins();
std::span<const FunctionEntry> InputBuiltins();

}  // namespace rt::console

#endif  // RUNTIME_CONSOLE_BUILTINS_H_
