// Iterative freeing of nested values (see release.h).
#include "runtime/core/release.h"

namespace rt::internal {
namespace {

// The queue of the outermost release running on this thread, or null.  A
// plain pointer, so that it needs no destruction at thread or process exit,
// when static values are still being freed.
thread_local std::vector<Value>* t_queue = nullptr;

// True for a value whose destruction may free further values.
bool HoldsOthers(const Value& v) {
  return v.is_reference() || v.is_array() || v.is_block() || v.is_object();
}

// Frees the queue one value at a time; freeing one may append more.
void Drain(std::vector<Value>& queue) {
  t_queue = &queue;
  while (!queue.empty()) {
    Value last = std::move(queue.back());
    queue.pop_back();
    // `last` is freed here, and with it anything it was the last owner of.
  }
  t_queue = nullptr;
}

}  // namespace

void ReleaseElements(std::vector<Value>& values) {
  if (t_queue != nullptr) {
    for (Value& v : values) {
      if (HoldsOthers(v)) t_queue->push_back(std::move(v));
    }
    return;
  }
  std::vector<Value> queue;
  for (Value& v : values) {
    if (HoldsOthers(v)) queue.push_back(std::move(v));
  }
  if (!queue.empty()) Drain(queue);
}

void ReleaseElement(Value& value) {
  if (!HoldsOthers(value)) return;
  if (t_queue != nullptr) {
    t_queue->push_back(std::move(value));
    return;
  }
  std::vector<Value> queue;
  queue.push_back(std::move(value));
  Drain(queue);
}

}  // namespace rt::internal
