// Value accessors, arrays, cells, exact equality and number text.  The
// literal form is in literal.cc.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "runtime/api/runtime.h"
#include "runtime/api/value.h"
#include "runtime/core/release.h"

namespace rt {
namespace {

// Long type names for WrongType's message. The "?" covers a value outside the enumerators.
const char* TypeName(Type t) {
  switch (t) {
    case Type::kNil: return "NIL";
    case Type::kString: return "character";
    case Type::kNumber: return "numeric";
    case Type::kDate: return "date";
    case Type::kLogical: return "logical";
    case Type::kArray: return "array";
    case Type::kBlock: return "block";
    case Type::kObject: return "object";
  }
  return "?";
}

// Names the expected type and the type actually held, after following a reference, then raises an
// argument error. It never returns.
[[noreturn]] void WrongType(const Value& v, Type expected) {
  Raise(ErrorInfo{.description = std::string("expected a ") +
                                 TypeName(expected) + " value, got " +
                                 TypeName(v.type()),
                  .operation = "value access",
                  .args = {v},
                  .gen_code = kErrArgument});
}

}  // namespace

Value Value::Reference(CellPtr cell) {
  Value v;
  v.v_.emplace<kRefIndex>(std::move(cell));
  return v;
}

const Value& Value::deref() const {
  return is_reference() ? reference()->value : *this;
}

Type Value::type() const {
  if (is_reference()) return reference()->value.type();
  // Outside references, the variant index is read directly as the Type, so the variant's
  // alternatives must follow the enumerator order.
  return static_cast<Type>(v_.index());
}

char Value::type_letter() const {
  static constexpr char kLetters[] = "UCNDLABO";
  return kLetters[static_cast<int>(type())];
}

const std::string& Value::str() const {
  // Each accessor reads through a reference and raises WrongType when the held type differs, so
  // str() on a number raises instead of converting.
  if (const auto* s = std::get_if<std::string>(&deref().v_)) return *s;
  WrongType(*this, Type::kString);
}
double Value::num() const {
  if (const auto* n = std::get_if<double>(&deref().v_)) return *n;
  WrongType(*this, Type::kNumber);
}
Date Value::date() const {
  if (const auto* d = std::get_if<Date>(&deref().v_)) return *d;
  WrongType(*this, Type::kDate);
}
bool Value::logical() const {
  if (const auto* b = std::get_if<bool>(&deref().v_)) return *b;
  WrongType(*this, Type::kLogical);
}
const ArrayPtr& Value::array() const {
  if (const auto* a = std::get_if<ArrayPtr>(&deref().v_)) return *a;
  WrongType(*this, Type::kArray);
}
const BlockPtr& Value::block() const {
  if (const auto* b = std::get_if<BlockPtr>(&deref().v_)) return *b;
  WrongType(*this, Type::kBlock);
}
const ObjectPtr& Value::object() const {
  if (const auto* o = std::get_if<ObjectPtr>(&deref().v_)) return *o;
  WrongType(*this, Type::kObject);
}

// The elements go through ReleaseElements, so nested arrays are freed in a loop rather than
// through nested destructors.
Array::~Array() { internal::ReleaseElements(items); }

Cell::~Cell() { internal::ReleaseElement(value); }

ArrayPtr NewArray(size_t size) {
  auto a = std::make_shared<Array>();
  a->items.resize(size);
  return a;
}

ArrayPtr NewArray(std::vector<Value> items) {
  auto a = std::make_shared<Array>();
  a->items = std::move(items);
  return a;
}

bool ExactlyEqual(const Value& a, const Value& b) {
  // Mixed types are simply unequal here; unlike the operators, nothing raises.
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Type::kNil: return true;
    case Type::kString: return a.str() == b.str();
    // This is plain double equality, so NaN never equals itself.
    case Type::kNumber: return a.num() == b.num();
    case Type::kDate: return a.date() == b.date();
    case Type::kLogical: return a.logical() == b.logical();
    // Arrays, blocks and objects compare by pointer identity, not by contents.
    case Type::kArray: return a.array() == b.array();
    case Type::kBlock: return a.block() == b.block();
    case Type::kObject: return a.object() == b.object();
  }
  return false;
}

std::string NumberToText(double n) {
  if (std::isnan(n)) return "NaN";
  if (std::isinf(n)) return n > 0 ? "Inf" : "-Inf";
  char buf[64];
  // Whole numbers below 1e15 in magnitude print without a fraction or exponent: 42.0 gives "42",
  // and -0.0 gives "-0".
  if (n == std::trunc(n) && std::fabs(n) < 1e15) {
    std::snprintf(buf, sizeof buf, "%.0f", n);
  } else {
    // The shortest text that reads back as the same number.
    for (int precision = 1; precision <= 17; ++precision) {
      // Tries 1 to 17 significant digits and stops at the first that reads back as the same
      // double. 0.1 stops at "0.1" and 1e15 at "1e+15"; 17 digits suffice for any finite double.
      std::snprintf(buf, sizeof buf, "%.*g", precision, n);
      if (std::strtod(buf, nullptr) == n) break;
    }
  }
  return buf;
}

}  // namespace rt
