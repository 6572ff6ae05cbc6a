// The one walk over the arrays nested in a value, used by everything that
// follows a value into its elements: the literal form, ACLONE and KEYBOARD.
//
// The walk keeps its path on the heap, not on the C++ stack, so no nesting
// can overflow the stack, and it holds every user to the same limits: an
// array met again while it is still open (it contains itself) and nesting
// deeper than kMaxNesting are refused, and one walk visits at most
// kMaxLength values in all (a sub-array shared many times over counts each
// time it is met), so a walk always ends.
#ifndef RUNTIME_CORE_NESTED_WALK_H_
#define RUNTIME_CORE_NESTED_WALK_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "runtime/api/value.h"

namespace rt {

enum class NestingFault {
  kCycle,    // the array is open already: it contains itself
  kTooDeep,  // entering it would pass kMaxNesting levels
  kTooMany,  // the walk would visit more than kMaxLength values
};

// Raises the error (kErrNesting) for a fault met by `operation`.
[[noreturn]] void RaiseNestingFault(NestingFault fault, std::string_view operation);

class NestedWalk {
 public:
  // `operation` names the walk in its errors ("literal form", "ACLONE").
  explicit NestedWalk(std::string_view operation) : operation_(operation) {}
  virtual ~NestedWalk() = default;

  // Visits `root`, then, for each array Visit asks to enter, Enter, the walk
  // of each of its elements in order, and Leave.  REQUIRES: the callbacks do
  // not change the arrays being walked (no user code runs inside a walk).
  void Run(const Value& root);

 protected:
  // Called for every value met: the root first (index 0), then the elements
  // of each entered array (index 0-based within it).  Returning true for an
  // array asks to enter it; the result is ignored for other values.
  virtual bool Visit(const Value& v, size_t index) = 0;
  virtual void Enter(const ArrayPtr& a) {}
  virtual void Leave(const ArrayPtr& a) {}
  // An array Visit asked to enter that cannot be entered (kCycle,
  // kTooDeep), or the array whose next element would pass the walk's budget
  // (kTooMany; the walk then stops).  The default raises; a walk that must
  // not fail overrides it, and the array is skipped.
  virtual void Refuse(const ArrayPtr& a, NestingFault fault);
  // Ends the walk after the current callback, leaving no Leave calls.
  void Stop() { stopped_ = true; }

  const std::string& operation() const { return operation_; }

 private:
  std::string operation_;
  bool stopped_ = false;
};

}  // namespace rt

#endif  // RUNTIME_CORE_NESTED_WALK_H_
