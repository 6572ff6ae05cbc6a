// Values that nest without end: arrays that contain themselves and chains of
// arrays far deeper than any real data.  Printing and copying must refuse
// them with an error (or, for messages, mark them), and freeing them must
// not recurse on the C++ stack.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/api/limits.h"
#include "runtime/api/runtime.h"

namespace {

using rt::Value;

// The message of the error `fn` raises, or "" when it returns.
std::string ErrorOf(const std::function<void()>& fn) {
  std::string message;
  std::vector<rt::ChainEntry> chain;
  return rt::RunProtected(fn, &message, &chain) ? std::string() : message;
}

// {{{...}}}: `depth` arrays, each the only element of the one before, built
// without recursion.  `innermost` (optional) gets the deepest array.
rt::ArrayPtr Chain(size_t depth, rt::ArrayPtr* innermost = nullptr) {
  rt::ArrayPtr root = rt::NewArray();
  rt::ArrayPtr tail = root;
  for (size_t i = 1; i < depth; ++i) {
    rt::ArrayPtr next = rt::NewArray();
    tail->items.push_back(next);
    tail = next;
  }
  if (innermost) *innermost = tail;
  return root;
}

// An array whose only element is the array itself; the caller breaks the
// cycle when done (`a->items.clear()`), so no test leaks it.
rt::ArrayPtr SelfContaining() {
  rt::ArrayPtr a = rt::NewArray();
  a->items.push_back(a);
  return a;
}

class Nesting : public testing::Test {
 protected:
  static void SetUpTestSuite() { rt::InitRuntime(); }
};

TEST_F(Nesting, LiteralFormRefusesCyclesAndExcessiveDepthButNotSharing) {
  rt::ArrayPtr self = SelfContaining();
  rt::ArrayPtr a = rt::NewArray(), b = rt::NewArray();
  a->items.push_back(b);
  b->items.push_back(a);  // a -> b -> a
  rt::ArrayPtr shared = rt::NewArray({Value(1)});
  struct Case {
    const char* name;
    Value value;
    std::string literal;  // the literal, or
    std::string error;    // a piece of the error it raises
  };
  const Case cases[] = {
      {"contains itself", self, "", "Error BASE/14  array contains itself"},
      {"cycle over two arrays", a, "", "array contains itself"},
      {"cycle below the top", rt::NewArray({1, Value(a)}), "", "array contains itself"},
      {"one array twice is no cycle", rt::NewArray({Value(shared), Value(shared)}),
       "{{1}, {1}}", ""},
      {"at the depth limit", Chain(rt::kMaxNesting),
       std::string(rt::kMaxNesting, '{') + std::string(rt::kMaxNesting, '}'), ""},
      {"one level too deep", Chain(rt::kMaxNesting + 1), "",
       "array nested deeper than 10000 levels"},
  };
  for (const Case& c : cases) {
    std::string literal;
    const std::string error = ErrorOf([&] { literal = rt::ToLiteral(c.value); });
    if (c.error.empty()) {
      EXPECT_EQ(error, "") << c.name;
      EXPECT_EQ(literal, c.literal) << c.name;
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
    }
  }
  self->items.clear();
  a->items.clear();
}

TEST_F(Nesting, MessagesMarkWhatHasNoLiteralForm) {
  rt::ArrayPtr self = SelfContaining();
  rt::ArrayPtr a = rt::NewArray(), b = rt::NewArray({"b"});
  a->items.push_back(b);
  b->items.push_back(a);
  EXPECT_EQ(rt::LiteralForMessage(rt::NewArray({1, Value(self)})), "{1, {{...}}}");
  EXPECT_EQ(rt::LiteralForMessage(a), "{{\"b\", {...}}}");
  EXPECT_EQ(rt::LiteralForMessage(Chain(rt::kMaxNesting + 5)),
            std::string(rt::kMaxNesting, '{') + "{...}" + std::string(rt::kMaxNesting, '}'));
  self->items.clear();
  a->items.clear();

  // Two strings of 40 MiB: the literal would pass the length limit.  The
  // literal form says so; a message is cut at the limit.
  const Value big = rt::NewArray({std::string(40 << 20, 'x'), std::string(40 << 20, 'y')});
  const std::string cut = rt::LiteralForMessage(big);
  EXPECT_EQ(cut.size(), rt::kMaxLength);
  EXPECT_EQ(cut.substr(0, 3), "{\"x");
  EXPECT_EQ(cut.substr(cut.size() - 6), "yyy...");
  EXPECT_NE(ErrorOf([&] { rt::ToLiteral(big); })
                .find("Error BASE/1  argument error: the literal form is longer than the limit of "
                      "67108864 bytes"),
            std::string::npos);
}

TEST_F(Nesting, AcloneCopiesSharingAndCyclesOnceAndRefusesExcessiveDepth) {
  // A cycle is copied as a cycle of the copy, not followed.
  rt::ArrayPtr a = rt::NewArray({Value(1)});
  a->items.push_back(a);
  const rt::ArrayPtr copy = rt::Call("ACLONE", {Value(a)}).array();
  ASSERT_EQ(copy->items.size(), 2u);
  EXPECT_NE(copy, a);
  EXPECT_EQ(copy->items[0].num(), 1);
  EXPECT_EQ(copy->items[1].array(), copy);
  a->items.clear();
  copy->items.clear();

  // One array met twice gives one copy met twice.
  rt::ArrayPtr shared = rt::NewArray({Value(1)});
  const rt::ArrayPtr pair =
      rt::Call("ACLONE", {rt::NewArray({Value(shared), Value(shared)})}).array();
  EXPECT_EQ(pair->items[0].array(), pair->items[1].array());
  EXPECT_NE(pair->items[0].array(), shared);

  rt::ArrayPtr innermost;
  const Value deepest_allowed = Chain(rt::kMaxNesting, &innermost);
  innermost->items.push_back("end");
  Value deep_copy;
  EXPECT_EQ(ErrorOf([&] { deep_copy = rt::Call("ACLONE", {deepest_allowed}); }), "");
  rt::ArrayPtr walk = deep_copy.array();
  for (size_t level = 1; level < rt::kMaxNesting; ++level) walk = walk->items[0].array();
  EXPECT_EQ(walk->items[0].str(), "end");
  const std::string error =
      ErrorOf([&] { rt::Call("ACLONE", {Chain(rt::kMaxNesting + 1)}); });
  EXPECT_NE(error.find("Error BASE/14  array nested deeper than 10000 levels"), std::string::npos)
      << error;
  EXPECT_NE(error.find("(ACLONE)"), std::string::npos) << error;
}

// Freeing a chain must not take one C++ frame per level: a million levels
// overflow any stack (the sanitizer build's included) if it does.  Each
// chain ends in an array watched through a weak pointer, which shows that
// the whole chain was really freed, not parked somewhere.
class Release : public Nesting {
 protected:
  static constexpr size_t kDepth = 1000000;

  // Builds a chain of kDepth links; `link(inner)` wraps the value inside
  // one more level.
  static std::weak_ptr<rt::Array> BuildAndFree(const std::function<Value(Value)>& link) {
    rt::ArrayPtr end = rt::NewArray({"end"});
    std::weak_ptr<rt::Array> watch = end;
    Value chain = end;
    for (size_t i = 0; i < kDepth; ++i) chain = link(std::move(chain));
    chain = Value();
    return watch;
  }
};

TEST_F(Release, MillionDeepChainsAreFreedWithoutRecursion) {
  const rt::ObjectPtr box_class =
      rt::CreateClass(rt::ClassDef{.name = "TBOX", .instance_vars = {"content"}});
  struct Case {
    const char* name;
    std::function<Value(Value)> link;
  };
  const Case cases[] = {
      {"arrays", [](Value inner) { return Value(rt::NewArray({std::move(inner)})); }},
      {"objects",
       [&](Value inner) {
         rt::ObjectPtr box = rt::NewInstance(box_class);
         box->var(0) = std::move(inner);
         return Value(box);
       }},
      {"variable cells",
       [](Value inner) { return Value::Reference(rt::NewCell(std::move(inner))); }},
      {"arrays, objects and cells in turn",
       [&, turn = 0](Value inner) mutable -> Value {
         switch (turn++ % 3) {
           case 0: return rt::NewArray({1, std::move(inner), "x"});
           case 1: {
             rt::ObjectPtr box = rt::NewInstance(box_class);
             box->var(0) = std::move(inner);
             return box;
           }
           default: return Value::Reference(rt::NewCell(std::move(inner)));
         }
       }},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(BuildAndFree(c.link).expired()) << c.name;
  }
}

}  // namespace
