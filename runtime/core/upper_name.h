// The upper-case copy of a name (of a function, variable, alias, field or
// tag): the runtime compares names without regard to case.  Header-only, so
// the parts of the table engine built on their own (the .cdx fuzz target)
// have it too.
#ifndef RUNTIME_CORE_UPPER_NAME_H_
#define RUNTIME_CORE_UPPER_NAME_H_

#include <cctype>
#include <string>
#include <string_view>

namespace rt::internal {

inline std::string UpperName(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace rt::internal

#endif  // RUNTIME_CORE_UPPER_NAME_H_
