// The walk over nested arrays (see nested_walk.h).
#include "runtime/core/nested_walk.h"

#include <unordered_set>
#include <vector>

#include "runtime/api/limits.h"
#include "runtime/api/runtime.h"

namespace rt {

// Always raises kErrNesting with a description fitting the fault; never returns.
void RaiseNestingFault(NestingFault fault, std::string_view operation) {
  std::string description;
  switch (fault) {
    case NestingFault::kCycle:
      description =
          "array contains itself: an element refers back to an array that holds it; "
          "assign that element another value first";
      break;
    case NestingFault::kTooDeep:
      description = "array nested deeper than " + std::to_string(kMaxNesting) +
                    " levels: a loop that builds it may have run away";
      break;
    case NestingFault::kTooMany:
      description = "array holds more than " + std::to_string(kMaxLength) +
                    " values in all, counting each sub-array as often as it is met";
      break;
  }
  Raise(ErrorInfo{.description = std::move(description),
                  .operation = std::string(operation),
                  .gen_code = kErrNesting});
}

void NestedWalk::Refuse(const ArrayPtr&, NestingFault fault) {
  RaiseNestingFault(fault, operation_);
}

// An iterative depth-first walk. path holds each open array with its next element index, and open
// holds the same arrays for constant-time cycle checks. stopped_ is reset so that a walker can be
// run again.
void NestedWalk::Run(const Value& root) {
  struct Open {
    ArrayPtr array;
    size_t next = 0;
  };
  std::vector<Open> path;
  std::unordered_set<const Array*> open;
  size_t visited = 0;
  stopped_ = false;

  // Visits one value and enters it when asked and allowed.
  auto step = [&](const Value& v, size_t index) {
    // Visit is called for every value, arrays included; an array is entered only when Visit
    // returns true.
    if (!Visit(v, index) || !v.is_array() || stopped_) return;
    const ArrayPtr& a = v.array();
    // If Refuse returns, the array is skipped. The same array appearing twice as siblings is not a
    // cycle, because it leaves open when it is closed.
    if (open.count(a.get()) != 0) return Refuse(a, NestingFault::kCycle);
    if (path.size() >= kMaxNesting) return Refuse(a, NestingFault::kTooDeep);
    open.insert(a.get());
    path.push_back(Open{a});
    Enter(a);
  };

  step(root, 0);
  while (!path.empty() && !stopped_) {
    Open& top = path.back();
    if (top.next < top.array->items.size()) {
      // Counts elements, not the root: the (kMaxLength+1)th element stops the walk, and the arrays
      // still open get no Leave.
      if (++visited > kMaxLength) {
        Refuse(top.array, NestingFault::kTooMany);
        break;
      }
      const size_t index = top.next++;
      // `top` may move when step enters an array; the element does not.
      step(top.array->items[index], index);
    } else {
      // The array is moved out before pop_back destroys top, so Leave still receives a live
      // pointer.
      ArrayPtr done = std::move(top.array);
      path.pop_back();
      open.erase(done.get());
      Leave(done);
    }
  }
}

}  // namespace rt
