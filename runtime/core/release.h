// Freeing nested values without recursion on the C++ stack.
//
// Freeing an array frees its elements, and an element that was the last
// reference to another array frees that one's elements in turn: a chain of
// a million arrays would need a million nested destructor calls.  The
// destructors of arrays, objects and variable cells hand their elements to
// ReleaseElements instead.  The outermost call frees them in a loop; any
// call made while that loop runs only queues what it is given, so the C++
// stack stays a few frames deep whatever the nesting.
#ifndef RUNTIME_CORE_RELEASE_H_
#define RUNTIME_CORE_RELEASE_H_

#include <vector>

#include "runtime/api/value.h"

namespace rt::internal {

// Takes the elements that may hold other values (arrays, blocks, objects,
// references) out of `values` and frees them iteratively; plain elements are
// left for the vector's own destructor.
void ReleaseElements(std::vector<Value>& values);
// The same for a single value.
void ReleaseElement(Value& value);

}  // namespace rt::internal

#endif  // RUNTIME_CORE_RELEASE_H_
