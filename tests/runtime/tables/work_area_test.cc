// Work areas and the table built-ins, called by name as the module and the
// support library call them: areas and aliases, movement, the record
// buffer, orders and seeking, order maintenance under random writes (checked
// by dbftool), the errors of bad or busy files, and DBCREATE failing
// without harm to the table it would replace.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "gtest/gtest.h"
#include "runtime/api/runtime.h"
#include "runtime/api/tables.h"
#include "runtime/tables/file.h"
#include "runtime/tables/index_bag.h"
#include "runtime/tables/key_batch.h"
#include "runtime/tables/work_area.h"
#include "tests/testing/table_builder.h"
#include "tests/testing/temp_folder.h"

namespace rt {
namespace {

using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

Value C(std::string_view name, std::initializer_list<Value> args = {}) {
  return Call(name, args);
}

ArrayPtr Row(std::string name, std::string type, int len, int dec = 0) {
  return NewArray({Value(name), Value(type), Value(len), Value(dec)});
}

// The error a call raises (no error block installed: it arrives unhandled).
struct Raised {
  bool raised = false;
  int gen_code = 0;
  std::string description, filename;
};

std::set<std::string> NamesIn(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.insert(e.path().filename().string());
  }
  return names;
}

Raised RaisedBy(const std::function<void()>& fn) {
  Raised r;
  try {
    fn();
  } catch (const UnhandledError& e) {
    r.raised = true;
    r.gen_code = static_cast<int>(GetVar(e.error_object(), "genCode").num());
    r.description = GetVar(e.error_object(), "description").str();
    Value f = GetVar(e.error_object(), "filename");
    r.filename = f.is_string() ? f.str() : "";
  }
  return r;
}

class WorkAreaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitRuntime();
    tables::SetDataDirectory(dir_);
    SetSetting(kSetSoftSeek, Value(false));
  }
  void TearDown() override { C("DBCLOSEALL"); }

  // PEOPLE: NAME C8, AGE N3, BORN D, OK L, with `n` rows named P001...
  void MakePeople(int n) {
    C("DBCREATE", {Value("people"), Value(NewArray({Value(Row("NAME", "C", 8)), Value(Row("AGE", "N", 3)),
                                                    Value(Row("BORN", "D", 8)), Value(Row("OK", "L", 1))}))});
    C("DBUSEAREA", {true, Value(), Value("people"), Value(), false, false});
    for (int i = 1; i <= n; ++i) {
      C("DBAPPEND");
      char name[16];
      std::snprintf(name, sizeof name, "P%03d", i);
      C("FIELDPUT", {1, Value(name)});
      C("FIELDPUT", {2, (i * 7) % 20 * 2});  // even ages, some twice
      C("FIELDPUT", {3, Value(MakeDate(2000 + i % 7, 1 + i % 12, 1 + i % 28))});
    }
    C("DBGOTOP");
  }

  const testing_support::TempFolder folder_{"areas"};
  const std::string& dir_ = folder_.path();
};

TEST_F(WorkAreaTest, AreasAliasesAndFields) {
  MakePeople(3);
  C("DBCLOSEAREA");
  C("DBUSEAREA", {false, Value(), Value("people"), Value(), true, false});
  EXPECT_EQ(C("SELECT").num(), 1);
  EXPECT_EQ(C("ALIAS").str(), "PEOPLE");
  C("DBUSEAREA", {true, Value(), Value("PEOPLE.DBF"), Value("Other"), true, true});
  EXPECT_EQ(C("SELECT").num(), 2);
  EXPECT_EQ(C("SELECT", {Value("people")}).num(), 1);
  EXPECT_EQ(C("SELECT", {Value("OTHER")}).num(), 2);
  EXPECT_EQ(C("SELECT", {Value("nobody")}).num(), 0);
  EXPECT_EQ(tables::AreaOfAlias("other"), 2);
  C("DBSELECTAREA", {Value("people")});
  EXPECT_EQ(C("FCOUNT").num(), 4);
  EXPECT_EQ(C("FIELDPOS", {Value("age")}).num(), 2);
  EXPECT_EQ(C("FIELDPOS", {Value("nope")}).num(), 0);
  EXPECT_EQ(C("FIELDPOS", {Value("other->born")}).num(), 3);
  EXPECT_EQ(C("FIELDPOS", {Value("FIELD->OK")}).num(), 4);
  EXPECT_EQ(C("FIELDNAME", {2}).str(), "AGE");
  EXPECT_EQ(C("FIELDGET", {1}).str(), "P001    ");
  EXPECT_TRUE(C("FIELDGET", {9}).is_nil());
  // Another area's fields through the API, as alias->field reads them.
  EXPECT_EQ(tables::GetField(2, 1).str(), "P001    ");
  C("DBSELECTAREA", {0});
  EXPECT_EQ(C("SELECT").num(), 3);
  EXPECT_FALSE(C("USED").logical());
  Raised r = RaisedBy([] { C("DBSELECTAREA", {Value("ghost")}); });
  EXPECT_TRUE(r.raised);
  EXPECT_NE(r.description.find("ghost"), std::string::npos);
  // An alias is used once.
  r = RaisedBy([] { C("DBUSEAREA", {true, Value(), Value("people"), Value("OTHER"), true, true}); });
  EXPECT_TRUE(r.raised);
}

TEST_F(WorkAreaTest, MovementInRecordOrder) {
  MakePeople(0);
  EXPECT_TRUE(C("EOF").logical());
  EXPECT_TRUE(C("BOF").logical());
  EXPECT_EQ(C("RECNO").num(), 1);
  C("DBSKIP");
  EXPECT_TRUE(C("EOF").logical());
  C("DBCLOSEAREA");
  C("DBCLOSEALL");
  std::remove((dir_ + "/people.dbf").c_str());
  MakePeople(3);
  struct Step {
    const char* op;
    int arg;
    int recno;
    bool eof, bof;
  };
  const Step steps[] = {
      {"DBGOTOP", 0, 1, false, false},   {"DBSKIP", 1, 2, false, false},
      {"DBSKIP", 5, 4, true, false},     {"DBSKIP", -1, 3, false, false},
      {"DBSKIP", -9, 1, false, true},    {"DBGOBOTTOM", 0, 3, false, false},
      {"DBGOTO", 2, 2, false, false},    {"DBGOTO", 0, 4, true, false},
      {"DBGOTO", 99, 4, true, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.op) + " " + std::to_string(s.arg));
    if (std::string(s.op) == "DBSKIP" || std::string(s.op) == "DBGOTO") C(s.op, {s.arg});
    else C(s.op);
    EXPECT_EQ(C("RECNO").num(), s.recno);
    EXPECT_EQ(C("EOF").logical(), s.eof);
    EXPECT_EQ(C("BOF").logical(), s.bof);
  }
  EXPECT_EQ(C("RECCOUNT").num(), 3);
  EXPECT_EQ(C("LASTREC").num(), 3);
  // At end of file the fields read blank and cannot be written.
  EXPECT_EQ(C("FIELDGET", {1}).str(), "        ");
  EXPECT_TRUE(RaisedBy([] { C("FIELDPUT", {1, Value("x")}); }).raised);
}

TEST_F(WorkAreaTest, RecordIsBufferedUntilThePointerMoves) {
  MakePeople(2);
  C("DBCOMMIT");
  const std::string path = dir_ + "/people.dbf";
  const std::string before = ReadFileBytes(path);
  C("FIELDPUT", {1, Value("CHANGED")});
  C("FIELDPUT", {2, 7});
  EXPECT_EQ(C("FIELDGET", {2}).num(), 7);
  EXPECT_EQ(ReadFileBytes(path), before);  // nothing written yet
  C("DBSKIP");
  // Written back into the transaction; on disk at the commit point.
  EXPECT_EQ(ReadFileBytes(path), before);
  C("DBCOMMIT");
  std::string after = ReadFileBytes(path);
  EXPECT_NE(after.find("CHANGED   7"), std::string::npos);
  // A failed write leaves the buffer as it was.
  Raised r = RaisedBy([] { C("FIELDPUT", {2, 1000}); });
  EXPECT_TRUE(r.raised);
  EXPECT_NE(r.description.find("AGE"), std::string::npos);
  EXPECT_TRUE(RaisedBy([] { C("FIELDPUT", {3, Value("20260101")}); }).raised);
  C("DBDELETE");
  EXPECT_TRUE(C("DELETED").logical());
  C("DBGOTOP");
  EXPECT_FALSE(C("DELETED").logical());
  C("DBGOTO", {2});
  EXPECT_TRUE(C("DELETED").logical());
  EXPECT_NE(C("FIELDGET", {2}).num(), 1000);
}

TEST_F(WorkAreaTest, OrdersSeekAndSkip) {
  MakePeople(30);
  C("ORDCREATE", {Value("people"), Value("NAME"), Value("NAME")});
  C("ORDCREATE", {Value("people"), Value("AGE"), Value("AGE")});
  C("ORDCREATE", {Value("people"), Value("BORN"), Value("DTOS(BORN)+NAME")});
  EXPECT_EQ(C("ORDSETFOCUS").str(), "BORN");
  EXPECT_EQ(C("ORDSETFOCUS", {Value("age")}).str(), "BORN");
  EXPECT_EQ(C("ORDNAME", {1}).str(), "NAME");
  EXPECT_EQ(C("ORDKEY", {3}).str(), "DTOS(BORN)+NAME");
  EXPECT_EQ(C("INDEXORD").num(), 2);

  // Ages walk in order, equal ages by record number.
  C("DBGOTOP");
  std::vector<std::pair<double, double>> walk;
  while (!C("EOF").logical()) {
    walk.emplace_back(C("FIELDGET", {2}).num(), C("RECNO").num());
    C("DBSKIP");
  }
  ASSERT_EQ(walk.size(), 30u);
  EXPECT_TRUE(std::is_sorted(walk.begin(), walk.end()));

  struct Seek {
    Value key;
    bool soft, last;
    bool found;
    double age;  // of the record landed on; -1 for end of file
  };
  const Seek seeks[] = {
      {Value(24), false, false, true, 24}, {Value(25), false, false, false, -1},
      {Value(25), true, false, false, 26}, {Value(99), true, false, false, -1},
  };
  for (const Seek& s : seeks) {
    SCOPED_TRACE(ToLiteral(s.key));
    EXPECT_EQ(C("DBSEEK", {s.key, s.soft, s.last}).logical(), s.found);
    EXPECT_EQ(C("FOUND").logical(), s.found);
    if (s.age < 0) {
      EXPECT_TRUE(C("EOF").logical());
    } else {
      EXPECT_EQ(C("FIELDGET", {2}).num(), s.age);
    }
  }
  // Soft seek follows setting 9 when the argument is left out.
  SetSetting(kSetSoftSeek, Value(true));
  EXPECT_FALSE(C("DBSEEK", {25}).logical());
  EXPECT_FALSE(C("EOF").logical());
  SetSetting(kSetSoftSeek, Value(false));
  // First and last of equal keys.
  C("DBSEEK", {28, false, false});
  double first = C("RECNO").num();
  C("DBSEEK", {28, false, true});
  double last = C("RECNO").num();
  EXPECT_LT(first, last);

  // A date seeks its text in a character order; a short key seeks a prefix.
  C("ORDSETFOCUS", {3});
  C("DBGOTOP");
  Value born = C("FIELDGET", {3});
  EXPECT_TRUE(C("DBSEEK", {born}).logical());
  C("ORDSETFOCUS", {Value("NAME")});
  EXPECT_TRUE(C("DBSEEK", {Value("P01")}).logical());
  EXPECT_EQ(C("FIELDGET", {1}).str(), "P010    ");
  EXPECT_TRUE(RaisedBy([] { C("DBSEEK", {5}); }).raised);  // number into a character order

  // Changing the focused key moves the record; skipping goes on from there.
  C("DBSEEK", {Value("P015")});
  C("FIELDPUT", {1, Value("P000")});
  C("DBSKIP");
  EXPECT_EQ(C("FIELDGET", {1}).str(), "P001    ");
  C("DBGOTOP");
  EXPECT_EQ(C("FIELDGET", {1}).str(), "P000    ");

  // Reopened, the bag reads back the same orders.
  C("DBCLOSEALL");
  C("DBUSEAREA", {true, Value(), Value("people"), Value(), false, false});
  C("ORDLISTADD", {Value("PEOPLE")});
  EXPECT_EQ(C("ORDSETFOCUS").str(), "NAME");  // the first order takes the focus
  C("ORDSETFOCUS", {2});
  C("DBGOBOTTOM");
  EXPECT_EQ(C("FIELDGET", {2}).num(), 38);
  C("ORDLISTCLEAR");
  EXPECT_EQ(C("ORDSETFOCUS").str(), "");
  EXPECT_TRUE(RaisedBy([] { C("DBSEEK", {1}); }).raised);
}

// Compiled expressions reach fields of any area by alias, and a write there
// maintains that area's orders with that area's record current.
TEST_F(WorkAreaTest, ExpressionsReadAndWriteOtherAreas) {
  MakePeople(5);
  C("ORDCREATE", {Value("people"), Value("NAME"), Value("NAME")});
  C("DBCREATE", {Value("pets"), Value(NewArray({Value(Row("PET", "C", 6))}))});
  C("DBUSEAREA", {true, Value(), Value("pets"), Value(), false, false});
  C("DBAPPEND");
  C("DBSELECTAREA", {Value("people")});
  C("DBGOTO", {3});
  EXPECT_EQ(MacroEval("pets->PET := 'Rex'").str(), "Rex");
  EXPECT_EQ(MacroEval("PETS->pet").str(), "Rex   ");
  EXPECT_EQ(MacroEval("FIELD->NAME").str(), "P003    ");
  EXPECT_EQ(MacroEval("(2)->(RECNO())").num(), 1);
  EXPECT_EQ(C("SELECT").num(), 1);
  // From the other area, rename a person: the NAME order follows.
  C("DBSELECTAREA", {Value("pets")});
  MacroEval("people->NAME := 'A000'");
  EXPECT_EQ(C("SELECT").num(), 2);
  C("DBSELECTAREA", {Value("people")});
  C("DBGOTOP");
  EXPECT_EQ(C("FIELDGET", {1}).str(), "A000    ");
  EXPECT_EQ(C("RECNO").num(), 3);
}

// A bag made elsewhere: tag GHOST's key names a column PEOPLE does not have
// (its stored keys put the records in the order 3 1 5 2 4), tag NAME is
// PEOPLE's own.  The bag opens without a call of the error block; GHOST is
// walked along its stored keys, from the top and on from a record reached
// by number; while the bag is open the table cannot be written, and the
// error names the tag and its expression; without the bag it can.
TEST_F(WorkAreaTest, BagWithAKeyTheTableCannotComputeOpensForReading) {
  MakePeople(5);
  C("DBCLOSEALL");
  {
    tables::OpenOptions o;
    o.create = true;
    std::unique_ptr<tables::File> f;
    ASSERT_TRUE(tables::OpenPosixFile(dir_ + "/GHOST.CDX", o, &f).ok());
    std::unique_ptr<tables::IndexBag> bag;
    ASSERT_TRUE(tables::IndexBag::Create(std::move(f), &bag).ok());
    tables::TagSpec ghost;
    ghost.name = "GHOST";
    ghost.key_expression = "LONGCOLUMNNAME";
    ghost.key_length = 4;
    ASSERT_TRUE(
        bag->AddTag(ghost, {{"b   ", 1}, {"d   ", 2}, {"a   ", 3}, {"e   ", 4}, {"c   ", 5}}).ok());
    tables::TagSpec name;
    name.name = "NAME";
    name.key_expression = "NAME";
    name.key_length = 8;
    ASSERT_TRUE(bag->AddTag(name, {{"P001    ", 1}, {"P002    ", 2}, {"P003    ", 3}, {"P004    ", 4},
                                   {"P005    ", 5}})
                    .ok());
    ASSERT_TRUE(bag->Close().ok());
  }
  const std::string table_before = ReadFileBytes(dir_ + "/PEOPLE.DBF");
  SetPublic("NCALLS", Value(0));
  SetErrorBlock(MacroEval("{|e| NCALLS := NCALLS + 1, BREAK(e)}"));
  C("DBUSEAREA", {true, Value(), Value("people"), Value(), false, false});
  C("ORDLISTADD", {Value("GHOST")});
  SetErrorBlock(Value());
  EXPECT_EQ(GetMemvar("NCALLS").num(), 0);

  EXPECT_EQ(C("ORDSETFOCUS", {Value("GHOST")}).str(), "GHOST");
  std::vector<double> walk;
  for (C("DBGOTOP"); !C("EOF").logical(); C("DBSKIP")) walk.push_back(C("RECNO").num());
  EXPECT_EQ(walk, (std::vector<double>{3, 1, 5, 2, 4}));
  C("DBGOTO", {5});
  C("DBSKIP");
  EXPECT_EQ(C("RECNO").num(), 2);
  C("DBGOTO", {5});
  C("DBSKIP", {-1});
  EXPECT_EQ(C("RECNO").num(), 1);
  C("ORDSETFOCUS", {Value("NAME")});
  EXPECT_TRUE(C("DBSEEK", {Value("P004")}).logical());
  EXPECT_EQ(C("RECNO").num(), 4);

  const std::function<void()> writes[] = {
      [] { C("FIELDPUT", {2, 41}); },
      [] { C("DBDELETE"); },
      [] { C("DBAPPEND"); },
  };
  for (const auto& write : writes) {
    const Raised r = RaisedBy(write);
    EXPECT_TRUE(r.raised);
    EXPECT_NE(r.description.find("tag GHOST"), std::string::npos) << r.description;
    EXPECT_NE(r.description.find("'LONGCOLUMNNAME' does not evaluate"), std::string::npos)
        << r.description;
  }
  C("DBCLOSEALL");
  EXPECT_EQ(ReadFileBytes(dir_ + "/PEOPLE.DBF"), table_before);

  C("DBUSEAREA", {true, Value(), Value("people"), Value(), false, false});
  C("DBGOTO", {4});
  C("FIELDPUT", {2, 41});
  C("DBCOMMIT");
  EXPECT_EQ(C("FIELDGET", {2}).num(), 41);
}

// Orders built with little memory sort their keys through a temporary file
// beside the bag, and come out byte for byte as when built in memory.
TEST_F(WorkAreaTest, OrdersBuiltThroughASpillFileMatchOnesBuiltInMemory) {
  MakePeople(300);
  struct TagDef {
    const char* name;
    const char* key;
    bool unique;
  };
  const TagDef tags[] = {{"NAME", "NAME", false}, {"AGE", "AGE", true},
                         {"BORN", "DTOS(BORN)+NAME", false}};
  std::set<std::string> seen_while_building;
  tables::SetProgressHook([&](uint64_t, uint64_t) {
    for (const std::string& name : NamesIn(dir_)) {
      if (name.find(".sort.tmp") != std::string::npos) seen_while_building.insert(name);
    }
  });
  for (const char* bag : {"SPILLED", "INMEMORY"}) {
    tables::SortLimits limits;
    if (std::string(bag) == "SPILLED") limits.run_bytes = 512;  // 18 keys of NAME a run
    tables::SetOrderSortLimits(limits);
    for (const TagDef& t : tags) {
      C("ORDCREATE", {Value(bag), Value(t.name), Value(t.key), Value(), t.unique});
    }
  }
  tables::SetProgressHook(nullptr);
  tables::SetOrderSortLimits(tables::SortLimits());
  C("DBCLOSEALL");

  EXPECT_EQ(seen_while_building.size(), std::size(tags)) << "the small builds did not spill";
  for (const std::string& name : NamesIn(dir_)) {
    EXPECT_EQ(name.find(".sort.tmp"), std::string::npos) << name << " is left behind";
  }
  const std::string spilled = ReadFileBytes(dir_ + "/SPILLED.cdx");
  ASSERT_FALSE(spilled.empty());
  EXPECT_TRUE(spilled == ReadFileBytes(dir_ + "/INMEMORY.cdx"));

  // The unique order holds the first record of each age.
  C("DBUSEAREA", {true, Value(), Value("people"), Value(), false, false});
  C("ORDLISTADD", {Value("SPILLED")});
  C("ORDSETFOCUS", {Value("AGE")});
  std::map<double, double> expected, walked;
  for (int i = 300; i >= 1; --i) expected[(i * 7) % 20 * 2] = i;  // MakePeople's ages
  for (C("DBGOTOP"); !C("EOF").logical(); C("DBSKIP")) {
    walked.emplace(C("FIELDGET", {2}).num(), C("RECNO").num());
  }
  EXPECT_EQ(walked, expected);
}


// Random appends, writes (changing the keys of several orders at once) and
// deletions through the built-ins; afterwards every order must agree with
// the table, as dbftool check sees it and as a walk in this process sees it.
// Orders out of focus gather their key changes and apply them later, in key
// order: when focused, committed or closed, before a second change of one
// record, and when the batch is full (a budget of a few changes here).
class RandomWritesTest : public WorkAreaTest, public ::testing::WithParamInterface<size_t> {
 protected:
  void SetUp() override {
    WorkAreaTest::SetUp();
    saved_ = tables::KeyBatchBytes();
    tables::SetKeyBatchBytes(GetParam());
  }
  void TearDown() override {
    WorkAreaTest::TearDown();
    tables::SetKeyBatchBytes(saved_);
  }
  size_t saved_ = 0;
};

INSTANTIATE_TEST_SUITE_P(KeyBatchBytes, RandomWritesTest,
                         ::testing::Values(tables::KeyBatchBytes(), size_t{64}, size_t{0}));

TEST_P(RandomWritesTest, OrdersAgreeWithTheTableAfterRandomWrites) {
  MakePeople(200);
  C("ORDCREATE", {Value("ppl"), Value("NAMEAGE"), Value("NAME+STR(AGE,3)")});
  C("ORDCREATE", {Value("ppl"), Value("AGE"), Value("AGE")});
  C("ORDCREATE", {Value("ppl"), Value("BORN"), Value("BORN")});
  C("ORDCREATE", {Value("ppl"), Value("OKNAME"), Value("IIF(OK,'Y','N')+NAME")});
  // Plain field text: kept by cutting keys from the record.
  C("ORDCREATE", {Value("ppl"), Value("NAMEBORN"), Value("name + DTOS(born)")});
  std::mt19937 rnd(12345);
  for (int step = 0; step < 3000; ++step) {
    int op = static_cast<int>(rnd() % 10);
    if (step % 500 == 0) C("ORDSETFOCUS", {static_cast<int>(rnd() % 6)});
    if (op == 0) {
      C("DBAPPEND");
    } else if (op == 1) {
      C("DBDELETE");
    } else if (op <= 3) {
      C("DBSKIP", {static_cast<int>(rnd() % 7) - 3});
    } else if (op == 4) {
      C("DBGOTO", {static_cast<int>(1 + rnd() % static_cast<unsigned>(C("LASTREC").num()))});
    } else if (op == 5 && C("INDEXORD").num() == 2) {
      C("DBSEEK", {static_cast<int>(rnd() % 50), true});
    }
    if (C("EOF").logical()) {
      C("DBGOTOP");
      continue;
    }
    if (op >= 5) {
      char name[16];
      std::snprintf(name, sizeof name, "Q%03u", static_cast<unsigned>(rnd() % 300));
      C("FIELDPUT", {1, Value(name)});
      if (rnd() % 2) C("FIELDPUT", {2, static_cast<int>(rnd() % 60)});
      if (rnd() % 3 == 0) C("FIELDPUT", {3, Value(MakeDate(1990 + static_cast<int>(rnd() % 30), 3, 1))});
      if (rnd() % 3 == 0) C("FIELDPUT", {4, rnd() % 2 == 0});
    }
  }
  // In this process: every order walks the table's records once, in key order.
  const uint32_t count = static_cast<uint32_t>(C("LASTREC").num());
  for (int order = 1; order <= 5; ++order) {
    SCOPED_TRACE(order);
    C("ORDSETFOCUS", {order});
    C("DBGOTOP");
    std::set<double> seen;
    std::string previous;
    while (!C("EOF").logical()) {
      EXPECT_TRUE(seen.insert(C("RECNO").num()).second);
      C("DBSKIP");
    }
    EXPECT_EQ(seen.size(), count);
  }
  C("DBCLOSEALL");
  const char* bin = std::getenv("MORB_BIN_DIR");
  ASSERT_NE(bin, nullptr);
  std::string cmd = std::string(bin) + "/dbftool check " + dir_ + "/people.dbf " + dir_ +
                    "/ppl.cdx > " + dir_ + "/check.txt 2>&1";
  int rc = std::system(cmd.c_str());
  EXPECT_EQ(rc, 0) << ReadFileBytes(dir_ + "/check.txt");
  EXPECT_NE(ReadFileBytes(dir_ + "/check.txt").find("tag OKNAME     ok"), std::string::npos);
  EXPECT_NE(ReadFileBytes(dir_ + "/check.txt").find("tag NAMEBORN   ok"), std::string::npos);
}

// A table that is missing, busy in another program, truncated or damaged:
// a runtime error naming the file and the fault, and the file unchanged.
TEST_F(WorkAreaTest, BadAndBusyFilesRaiseClearErrors) {
  MakePeople(3);
  C("DBCLOSEALL");
  const std::string good = ReadFileBytes(dir_ + "/people.dbf");
  struct Case {
    const char* what;
    std::string bytes;  // empty: no file at all
    int gen_code;
    const char* says;
  };
  std::string header_junk = good;
  header_junk[10] = 1;  // record length 1
  std::string bad_terminator = good;
  bad_terminator.resize(40);
  const Case cases[] = {
      {"missing", "", kErrOpen, "no such file"},
      {"truncated", good.substr(0, good.size() - 20), kErrCorrupt, "truncated"},
      {"record length", header_junk, kErrCorrupt, "record length"},
      {"short header", bad_terminator, kErrCorrupt, "header length"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir_ + "/bad.dbf";
    std::remove(path.c_str());
    if (!c.bytes.empty()) {
      ASSERT_TRUE(WriteFileBytes(path, c.bytes));
    }
    Raised r = RaisedBy([] { C("DBUSEAREA", {true, Value(), Value("bad"), Value(), false, false}); });
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.gen_code, c.gen_code);
    EXPECT_NE(r.description.find(c.says), std::string::npos) << r.description;
    EXPECT_NE(r.filename.find("bad.dbf"), std::string::npos);
    EXPECT_FALSE(C("USED").logical());
    if (!c.bytes.empty()) {
      EXPECT_EQ(ReadFileBytes(path), c.bytes);
    }
  }

  // Held exclusively by another process.
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t pid = fork();
  if (pid == 0) {
    std::unique_ptr<tables::File> f;
    tables::OpenOptions o;
    bool ok = tables::OpenPosixFile(dir_ + "/people.dbf", o, &f).ok();
    char b = ok ? 'y' : 'n';
    (void)!write(ready[1], &b, 1);
    (void)!read(done[0], &b, 1);
    _exit(0);
  }
  char b = 0;
  ASSERT_EQ(read(ready[0], &b, 1), 1);
  ASSERT_EQ(b, 'y');
  for (bool shared : {false, true}) {
    Raised r = RaisedBy([&] { C("DBUSEAREA", {true, Value(), Value("people"), Value(), shared, false}); });
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.gen_code, kErrLock);
    EXPECT_NE(r.description.find("another program"), std::string::npos) << r.description;
  }
  (void)!write(done[1], "x", 1);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(ReadFileBytes(dir_ + "/people.dbf"), good);
  C("DBUSEAREA", {true, Value(), Value("people"), Value(), false, true});
  EXPECT_TRUE(C("USED").logical());
  Raised r = RaisedBy([] { C("FIELDPUT", {1, Value("x")}); });
  EXPECT_EQ(r.gen_code, kErrWrite);
  EXPECT_NE(r.description.find("read-only"), std::string::npos);
}

// While alive, writes past `bytes` in any file fail as on a full disk
// (with the signal such a write raises ignored).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) : old_handler_(std::signal(SIGXFSZ, SIG_IGN)) {
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_;
  void (*old_handler_)(int);
};

// DBCREATE writes the new table beside the old one and renames it into
// place: while the old table is in use, or when the disk is full, the old
// table stays byte for byte and no other file appears.
TEST_F(WorkAreaTest, DbCreateReplacesATableOnlyOnceTheNewOneIsWritten) {
  MakePeople(3);
  const std::string people = dir_ + "/people.dbf";
  const Value pets(NewArray({Value(Row("PET", "C", 6))}));
  Raised r = RaisedBy([&] { C("DBCREATE", {Value("people"), pets}); });
  EXPECT_EQ(r.gen_code, kErrLock) << r.description;
  EXPECT_NE(r.description.find("people.dbf"), std::string::npos) << r.description;
  C("DBCLOSEALL");
  const std::string old = ReadFileBytes(people);
  const std::set<std::string> names = NamesIn(dir_);

  for (rlim_t limit : {0, 40}) {  // the new header is 65 bytes long
    SCOPED_TRACE("limit " + std::to_string(limit));
    {
      FileSizeLimit full(limit);
      r = RaisedBy([&] { C("DBCREATE", {Value("people"), pets}); });
    }
    EXPECT_EQ(r.gen_code, kErrCreate);
    EXPECT_NE(r.description.find(people + ": its new version could not be written"),
              std::string::npos)
        << r.description;
    EXPECT_NE(r.description.find("File too large"), std::string::npos) << r.description;
    EXPECT_EQ(ReadFileBytes(people), old);
    EXPECT_EQ(NamesIn(dir_), names);
  }

  C("DBCREATE", {Value("people"), pets});
  EXPECT_EQ(NamesIn(dir_), names);
  C("DBUSEAREA", {true, Value(), Value("people"), Value(), false, false});
  EXPECT_EQ(C("RECCOUNT").num(), 0);
  EXPECT_EQ(C("FIELDNAME", {1}).str(), "PET");
}

}  // namespace
}  // namespace rt
