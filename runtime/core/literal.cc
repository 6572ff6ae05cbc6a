// The literal form of values: ToLiteral, and LiteralForMessage for texts
// that must not fail.  Arrays are written by the shared walk over nested
// arrays, so neither a cycle nor a deep chain can overflow the stack.
#include <string>

#include "runtime/api/limits.h"
#include "runtime/api/runtime.h"
#include "runtime/api/value.h"
#include "runtime/core/nested_walk.h"

namespace rt {
namespace {

constexpr char kOperation[] = "literal form";

// The literal of a value that is not an array.
std::string ScalarLiteral(const Value& v) {
  switch (v.type()) {
    case Type::kNil: return "NIL";
    case Type::kString: {
      const std::string& s = v.str();
      char quote = s.find('"') == std::string::npos ? '"' : '\'';
      return quote + s + quote;
    }
    case Type::kNumber: return NumberToText(v.num());
    case Type::kDate: return "STOD(\"" + DateToDtos(v.date()) + "\")";
    case Type::kLogical: return v.logical() ? ".T." : ".F.";
    case Type::kBlock: {
      std::string_view src = v.block()->source();
      return "block " + std::string(src.empty() ? v.block()->name() : src);
    }
    case Type::kObject: {
      const Object& o = *v.object();
      return std::string(o.is_class_object() ? "class " : "object ") +
             std::string(o.class_name());
    }
    case Type::kArray: break;  // written by the walk
  }
  return "?";
}

// Writes the literal of a whole value.  `for_message` picks what happens
// where there is no literal form: a marker instead of an error.
class LiteralWriter final : public NestedWalk {
 public:
  explicit LiteralWriter(bool for_message)
      : NestedWalk(kOperation), for_message_(for_message) {}

  std::string Take() { return std::move(out_); }

 protected:
  bool Visit(const Value& v, size_t index) override {
    if (index > 0) Append(", ");
    if (v.is_array()) return true;
    Append(ScalarLiteral(v));
    return false;
  }
  void Enter(const ArrayPtr&) override { Append("{"); }
  void Leave(const ArrayPtr&) override { Append("}"); }
  void Refuse(const ArrayPtr& a, NestingFault fault) override {
    if (!for_message_) NestedWalk::Refuse(a, fault);
    if (fault == NestingFault::kTooMany) {
      Cut("");
    } else {
      Append("{...}");
    }
  }

 private:
  void Append(std::string_view text) {
    if (stopped_here_) return;
    if (out_.size() + text.size() <= kMaxLength) {
      out_ += text;
      return;
    }
    if (!for_message_) {
      // The walk stops here, so the full size is unknown: only that it is
      // too long.
      Raise(ErrorInfo{.description = "argument error: the literal form is longer than the "
                                     "limit of " + std::to_string(kMaxLength) + " bytes",
                      .operation = kOperation,
                      .gen_code = kErrArgument});
    }
    Cut(text);
  }
  // Ends a message text with as much of `text` as fits before a closing
  // "...", so that the whole is exactly kMaxLength long.
  void Cut(std::string_view text) {
    static constexpr std::string_view kMore = "...";
    const size_t room = kMaxLength - kMore.size();
    if (out_.size() < room) {
      out_.append(text.substr(0, room - out_.size()));
    } else {
      out_.resize(room);
    }
    out_ += kMore;
    stopped_here_ = true;
    Stop();
  }

  const bool for_message_;
  bool stopped_here_ = false;
  std::string out_;
};

std::string Write(const Value& v, bool for_message) {
  LiteralWriter writer(for_message);
  writer.Run(v);
  return writer.Take();
}

}  // namespace

std::string ToLiteral(const Value& v) { return Write(v, /*for_message=*/false); }

std::string LiteralForMessage(const Value& v) { return Write(v, /*for_message=*/true); }

}  // namespace rt
