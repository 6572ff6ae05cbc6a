// Start-up shared by the macro tests.
#ifndef TESTS_RUNTIME_MACRO_RUNTIME_SETUP_H_
#define TESTS_RUNTIME_MACRO_RUNTIME_SETUP_H_

#include <string>

#include "runtime/api/runtime.h"
#include "runtime/core/builtins.h"

namespace rt {

// InitRuntime, plus the core built-ins (EVAL, PCOUNT, TYPE, ...) for as long
// as InitRuntime does not register them itself; a no-op once it does.
inline void StartRuntime() {
  InitRuntime();
  if (!FindFunction("EVAL")) RegisterCoreBuiltins();
}

// The value of `text`, evaluated, in the language's literal form.
inline std::string Eval1(const std::string& text) { return ToLiteral(MacroEval(text)); }

}  // namespace rt

#endif  // TESTS_RUNTIME_MACRO_RUNTIME_SETUP_H_
