// The refusal a library records for the host (runtime/api/runtime.h).
#include <string>
#include <utility>

#include "runtime/api/runtime.h"

namespace rt {
namespace {

std::string& Recorded() {
  static std::string message;
  return message;
}

}  // namespace

void Refuse(std::string message) {
  std::string& recorded = Recorded();
  if (!recorded.empty()) return;
  // An empty text must still count as a refusal.
  recorded = message.empty() ? std::string("the work was refused") : std::move(message);
}

const std::string& Refusal() { return Recorded(); }

void ClearRefusal() { Recorded().clear(); }

}  // namespace rt
