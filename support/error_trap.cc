// Error trapping: the library's equivalent of a guarded sequence whose error
// block breaks out with the error.
#include "support/error_trap.h"

#include <cstdint>

#include "runtime/api/limits.h"

namespace support {
namespace {

// Puts back the error block in force when it was made, on every exit.
class ErrorBlockScope {
 public:
  // Installs `block` as the error block and keeps the block it replaced, which the destructor
  // installs again, so the caller's block comes back whether the guarded run ends normally or by a
  // break.
  explicit ErrorBlockScope(rt::Value block) : saved_(rt::SetErrorBlock(std::move(block))) {}
  ~ErrorBlockScope() { rt::SetErrorBlock(saved_); }
  ErrorBlockScope(const ErrorBlockScope&) = delete;
  ErrorBlockScope& operator=(const ErrorBlockScope&) = delete;

 private:
  rt::Value saved_;
};

}  // namespace

// Returns true when `body` ran to its end. When it raises, the installed block breaks out with the
// error, the recover block stores it in *error and clears `completed`, and false is returned.
bool TrapErrors(const std::function<void()>& body, rt::Value* error) {
  // Built once on the first call and shared by every later call.
  static const rt::Value kBreakOnError =
      rt::MakeBlock("(B)TRAPERRORS@0001", [](rt::Frame& f) -> rt::Value {
        rt::Break(f.arg(0));
      });
  ErrorBlockScope scope(kBreakOnError);
  bool completed = true;
  rt::Guarded(
      [&]() -> rt::Value {
        body();
        return rt::Value();
      },
      [&](const rt::Value& e) -> rt::Value {
        completed = false;
        *error = e;
        return rt::Value();
      });
  return completed;
}

// For example, the description "file is locked" with the filename "data/X.DBF" gives "file is
// locked: data/X.DBF". The name is left off when it is empty or already appears in the text.
std::string DescribeError(const rt::Value& error) {
  if (!error.is_object()) return rt::LiteralForMessage(error);
  std::string text = rt::GetVar(error, "description").str();
  const rt::Value file = rt::GetVar(error, "filename");
  if (file.is_string() && !file.str().empty() && text.find(file.str()) == std::string::npos) {
    text += ": " + file.str();
  }
  return text;
}

// A value that is not an error object is broken out with as it is. Otherwise text fields of the
// wrong type become empty, number fields are clamped to the int32 bounds before the cast, and a
// non-array args gives no arguments.
void RaiseAgain(const rt::Value& error) {
  if (!error.is_object()) rt::Break(error);
  auto text = [&](const char* name) {
    rt::Value v = rt::GetVar(error, name);
    return v.is_string() ? v.str() : std::string();
  };
  auto number = [&](const char* name) {
    rt::Value v = rt::GetVar(error, name);
    return v.is_number() ? static_cast<int>(rt::ClampWhole(v.num(), INT32_MIN, INT32_MAX, 0)) : 0;
  };
  rt::Value args = rt::GetVar(error, "args");
  rt::Raise(rt::ErrorInfo{
      .description = text("description"),
      .operation = text("operation"),
      .args = args.is_array() ? args.array()->items : std::vector<rt::Value>{},
      .subsystem = text("subSystem"),
      .gen_code = number("genCode"),
      .sub_code = number("subCode"),
      .os_code = number("osCode"),
      .filename = text("filename")});
}

}  // namespace support
