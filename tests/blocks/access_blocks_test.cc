// Field, work-area field, memory-variable and anchor blocks; scatter and
// gather.  The functions are reached by name through the loaded module.
#include <gtest/gtest.h>

#include "runtime/api/runtime.h"
#include "runtime/api/tables.h"
#include "tests/testing/libraries.h"
#include "tests/testing/table_builder.h"
#include "tests/testing/temp_folder.h"

namespace {

using rt::Value;

// Builds the structure argument DBCREATE takes: one {name, type, length, decimals} array per
// field, all wrapped in an outer array, so {{"AGE", "N", 3, 0}} describes a single numeric field
// three wide.
Value Struct(std::initializer_list<std::tuple<const char*, const char*, int, int>> fields) {
  std::vector<Value> rows;
  for (const auto& [name, type, len, dec] : fields)
    rows.push_back(rt::NewArray({name, type, len, dec}));
  return rt::NewArray(rows);
}

class AccessBlocksTest : public testing::Test {
 protected:
  // Each table gets one record: CUST holds NAME "Ann" padded to 10 and AGE 41, ORDERS holds NAME
  // "Order". FIELDPUT writes to the area opened last, so CUST is selected again at the end; every
  // test starts with CUST current.
  void SetUp() override {
    testing_support::LoadLibraries();
    rt::tables::SetDataDirectory(folder_.path());
    rt::Call("DBCREATE", {"CUST", Struct({{"NAME", "C", 10, 0}, {"AGE", "N", 3, 0}})});
    rt::Call("DBCREATE", {"ORDERS", Struct({{"NAME", "C", 10, 0}})});
    rt::Call("DBUSEAREA", {true, Value(), "CUST", "CUST"});
    rt::Call("DBAPPEND");
    rt::Call("FIELDPUT", {1, "Ann"});
    rt::Call("FIELDPUT", {2, 41});
    rt::Call("DBUSEAREA", {true, Value(), "ORDERS", "ORDERS"});
    rt::Call("DBAPPEND");
    rt::Call("FIELDPUT", {1, "Order"});
    rt::Call("DBSELECTAREA", {"CUST"});
  }
  // Closes every area so no table stays open into the next test, which creates and opens CUST and
  // ORDERS again.
  void TearDown() override { rt::tables::CloseAllAreas(); }

  const testing_support::TempFolder folder_{"blocks"};

  // The source text shows how the name was turned into code; the caller must pass a block, since
  // block() is used unchecked.
  static std::string Source(const Value& block) {
    return std::string(block.block()->source());
  }
};

// The block names FIELD->NAME with no alias, so it reads the area current at evaluation: after
// switching to ORDERS the same block returns "Order" padded to 10. An assignment returns the value
// given ("Bea"), while the field holds it padded.
TEST_F(AccessBlocksTest, FieldBlockReadsTheFieldOfTheAreaCurrentWhenItRuns) {
  Value block = rt::Call("FIELDBLOCK", {"NAME"});
  ASSERT_TRUE(block.is_block());
  EXPECT_EQ(Source(block), "{|x| IIf(x==NIL,FIELD->NAME,FIELD->NAME:=x) }");
  EXPECT_EQ(rt::Eval(block).str(), "Ann       ");
  EXPECT_EQ(rt::Eval(block, {Value()}).str(), "Ann       ");  // NIL reads
  EXPECT_EQ(rt::Eval(block, {"Bea"}).str(), "Bea");
  EXPECT_EQ(rt::Call("FIELDGET", {1}).str(), "Bea       ");
  rt::Call("DBSELECTAREA", {"ORDERS"});
  EXPECT_EQ(rt::Eval(block).str(), "Order     ");
  EXPECT_TRUE(rt::Call("FIELDBLOCK", {"AGE"}).is_nil());  // ORDERS has no AGE
}

TEST_F(AccessBlocksTest, FieldBlockWithAnAliasInTheName) {
  // Either outcome passes: if FIELDPOS does not resolve an alias-qualified name, FIELDBLOCK must
  // return NIL; otherwise the alias replaces FIELD-> in the source.
  if (rt::Call("FIELDPOS", {"CUST->NAME"}).num() == 0) {
    EXPECT_TRUE(rt::Call("FIELDBLOCK", {"CUST->NAME"}).is_nil());
    return;
  }
  Value block = rt::Call("FIELDBLOCK", {"CUST->NAME"});
  EXPECT_EQ(Source(block), "{|x| IIf(x==NIL,CUST->NAME,CUST->NAME:=x) }");
}

// The area may be an alias or a number; a number is written in parentheses before ->. AGE reads 41
// from CUST while ORDERS stays current, both after building and after evaluating.
TEST_F(AccessBlocksTest, FieldWBlockTextsAndTheCurrentAreaKept) {
  const int cust = rt::tables::AreaOfAlias("CUST");
  rt::Call("DBSELECTAREA", {"ORDERS"});
  const int orders = rt::tables::CurrentArea();
  struct Case {
    Value area;
    std::string text;
  };
  const Case cases[] = {
      {"CUST", "{|x| CUST->(IIf(x==NIL,FIELD->AGE,FIELD->AGE:=x)) }"},
      {cust, "{|x| (" + std::to_string(cust) + ")->(IIf(x==NIL,FIELD->AGE,FIELD->AGE:=x)) }"},
  };
  for (const Case& c : cases) {
    Value block = rt::Call("FIELDWBLOCK", {"AGE", c.area});
    ASSERT_TRUE(block.is_block());
    EXPECT_EQ(Source(block), c.text);
    EXPECT_EQ(rt::tables::CurrentArea(), orders);
    EXPECT_EQ(rt::Eval(block).num(), 41);
    EXPECT_EQ(rt::tables::CurrentArea(), orders);  // the block restores it too
  }
  // An unknown field gives NIL and still leaves the current area as it was.
  EXPECT_TRUE(rt::Call("FIELDWBLOCK", {"NOPE", "CUST"}).is_nil());
  EXPECT_EQ(rt::tables::CurrentArea(), orders);
}

TEST_F(AccessBlocksTest, MemvarBlockOverVisibleVariablesOnly) {
  rt::SetPublic("X", 10);
  // This handler stands for the caller's error block; MEMVARBLOCK must leave it in force after
  // every refused name.
  Value saved_handler = rt::MakeBlock("(B)CALLER", [](rt::Frame&) { return Value(); });
  rt::SetErrorBlock(saved_handler);

  Value block = rt::Call("MEMVARBLOCK", {"X"});
  ASSERT_TRUE(block.is_block());
  EXPECT_EQ(Source(block), "{|x| IIf(x==NIL,M->X,M->X:=x) }");
  EXPECT_EQ(rt::Eval(block, {11}).num(), 11);
  EXPECT_EQ(rt::GetMemvar("X").num(), 11);
  EXPECT_EQ(Source(rt::Call("MEMVARBLOCK", {"M->X"})), "{|x| IIf(x==NIL,M->X,M->X:=x) }");

  // Not visible, not text, or not a variable name: NIL, nothing evaluated,
  // and the caller's error block is in force again.
  const Value refused[] = {"NOSUCHVAR", 5, Value(), "X := 99", "X+1", "QOUT('x')", ""};
  // X still being 11 afterwards shows that "X := 99" was not evaluated.
  for (const Value& name : refused) {
    EXPECT_TRUE(rt::Call("MEMVARBLOCK", {name}).is_nil()) << rt::ToLiteral(name);
    EXPECT_TRUE(rt::ExactlyEqual(rt::GetErrorBlock(), saved_handler));
  }
  EXPECT_EQ(rt::GetMemvar("X").num(), 11);
  // Clears the error block so later tests do not run with this handler.
  rt::SetErrorBlock(Value());
}

TEST_F(AccessBlocksTest, AnchorBlockWritesTheCallersVariable) {
  rt::CellPtr var = rt::NewCell(1);
  // Given a reference, the block writes through the cell. Given a plain value, writes stay inside
  // the block and the cell keeps 7; with no argument the block starts at NIL.
  Value block = rt::Call("ANCHORCB", {Value::Reference(var)});
  EXPECT_EQ(rt::Eval(block).num(), 1);
  rt::Eval(block, {5});
  EXPECT_EQ(var->value.num(), 5);
  rt::Eval(block, {Value()});  // counts arguments, so NIL is stored
  EXPECT_TRUE(var->value.is_nil());

  rt::CellPtr untouched = rt::NewCell(7);
  Value by_value = rt::Call("ANCHORCB", {untouched->value});
  EXPECT_EQ(rt::Eval(by_value).num(), 7);
  rt::Eval(by_value, {8});
  EXPECT_EQ(rt::Eval(by_value).num(), 8);
  EXPECT_EQ(untouched->value.num(), 7);

  Value fresh = rt::Call("ANCHORCB");
  EXPECT_TRUE(rt::Eval(fresh).is_nil());
}

TEST_F(AccessBlocksTest, ScatterAndGatherRecordArrays) {
  // Without an argument SCATTER returns a new array of field values; given an array it fills only
  // its length, so a one-element array receives NAME alone, and an empty one comes back as it is.
  Value record = rt::Call("SCATTER");
  EXPECT_EQ(rt::ToLiteral(record), "{\"Ann       \", 41}");

  Value empty = rt::NewArray();
  EXPECT_TRUE(rt::ExactlyEqual(rt::Call("SCATTER", {empty}), empty));
  Value shorter = rt::NewArray(1);
  rt::Call("SCATTER", {shorter});
  EXPECT_EQ(rt::ToLiteral(shorter), "{\"Ann       \"}");

  // Index 1 here is field 2, AGE. GATHER returns its argument; a non-array comes back unchanged
  // and an empty array writes nothing.
  record.array()->items[1] = 42;
  EXPECT_TRUE(rt::ExactlyEqual(rt::Call("GATHER", {record}), record));
  EXPECT_EQ(rt::Call("FIELDGET", {2}).num(), 42);
  rt::Call("GATHER", {rt::Call("SCATTER")});  // a round trip changes nothing
  EXPECT_EQ(rt::ToLiteral(rt::Call("SCATTER")), "{\"Ann       \", 42}");

  EXPECT_EQ(rt::Call("GATHER", {"text"}).str(), "text");
  rt::Call("GATHER", {rt::NewArray()});
  EXPECT_EQ(rt::Call("FIELDGET", {2}).num(), 42);
}

// Objects that count the messages they receive.
rt::Value CountMessage(rt::Frame& f) {
  // The method behind both messages: adds one to hits and returns the object.
  rt::SetVar(f.self(), "hits", rt::GetVar(f.self(), "hits").num() + 1);
  return f.self();
}

TEST_F(AccessBlocksTest, ScatterAndGatherObjectArrays) {
  rt::ObjectPtr cls = rt::CreateClass(rt::ClassDef{
      .name = "TRECORDOBJ",
      .instance_vars = {"hits"},
      .instance_methods = {{"setData", "@TRECORDOBJ@I@SETDATA", &CountMessage},
                           {"getData", "@TRECORDOBJ@I@GETDATA", &CountMessage}},
  });
  auto make = [&] {
    Value o = rt::NewInstance(cls);
    rt::SetVar(o, "hits", 0);
    return o;
  };
  // An array made wholly of objects is passed message by message: SCATTER and GATHER each reach
  // every object once, so each hits ends at 2.
  Value objects = rt::NewArray({make(), make()});
  rt::Call("SCATTER", {objects});
  rt::Call("GATHER", {objects});
  for (const Value& o : objects.array()->items) EXPECT_EQ(rt::GetVar(o, "hits").num(), 2);

  // One plain value makes it a record array: every element, objects included,
  // becomes a field value.
  Value mixed = rt::NewArray({make(), 0});
  rt::Call("SCATTER", {mixed});
  EXPECT_EQ(rt::ToLiteral(mixed), "{\"Ann       \", 41}");
}

}  // namespace
