// Interchange with independent table software: what we write, Debian's
// python3-dbfread reads with the same values (non-ASCII text decoded from
// the code-page mark) and both independent readers give today as the last
// update; what python3-dbf writes, we read with the same values, and
// `dbftool dump` shows every field of every type it writes.  Both sides
// print records in one normalised line format (tests/tools/dbf_interop.py)
// and the lines must match.
#include <cstdlib>
#include <memory>
#include <string>

#include "gtest/gtest.h"
#include "runtime/api/runtime.h"
#include "runtime/api/tables.h"
#include "runtime/console/cp1252.h"
#include "runtime/tables/dbf_field.h"
#include "runtime/tables/dbf_table.h"
#include "runtime/tables/file.h"
#include "tests/testing/command.h"
#include "tests/testing/table_builder.h"
#include "tests/testing/temp_folder.h"

namespace rt::tables {
namespace {

std::string SourceDir() {
  const char* s = std::getenv("MORB_SOURCE_DIR");
  return s ? s : ".";
}

std::string BinDir() {
  const char* s = std::getenv("MORB_BIN_DIR");
  return s ? s : "./bin";
}

// Runs `cmd`; true when it exits with 0.  `out` gets its output, and its
// errors after a failure.
bool RunCommand(const std::string& cmd, std::string* out) {
  const testing_support::CommandResult r = testing_support::RunCommand(cmd);
  *out = r.out + (r.status == 0 ? "" : r.err);
  return r.status == 0;
}

// The lines dbf_interop.py read prints first: the last-update date as both
// independent readers see it, which must be today.
std::string TodayLines() {
  const std::string d = DateToDtos(Today());
  const std::string iso = d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2);
  return "date=" + iso + "\nlast_update=" + iso + "\n";
}

// Our side of the line format of dbf_interop.py: live records first, then
// deleted ones, as dbfread lists them.
std::string OurLines(const std::string& path) {
  std::unique_ptr<File> f;
  OpenOptions o;
  o.read_only = true;
  o.lock = LockMode::kShared;
  Status s = OpenPosixFile(path, o, &f);
  if (!s.ok()) return s.ToString();
  std::unique_ptr<DbfTable> t;
  s = DbfTable::Open(std::move(f), true, &t);
  if (!s.ok()) return s.ToString();
  std::string live, deleted;
  std::string rec(t->record_length(), ' ');
  for (uint32_t r = 1; r <= t->record_count(); ++r) {
    if (!t->ReadRecord(r, rec.data()).ok()) return "read error";
    std::string line(1, rec[0] == '*' ? '*' : ' ');
    for (size_t i = 0; i < t->fields().size(); ++i) {
      const DbfField& field = t->fields()[i];
      Value v = DecodeField(field, rec.data());
      std::string text;
      if (v.is_string()) {
        text = v.str();
        text.erase(text.find_last_not_of(' ') + 1);
        text = console::Cp1252ToUtf8(text);  // our text's code page
      } else if (v.is_number() &&
                 std::string(rec, field.offset, field.length).find_first_not_of(' ') ==
                     std::string::npos) {
        // A blank number reads as 0 here and as "nothing" on the other side.
      } else if (v.is_number()) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.6f", v.num());
        text = buf;
      } else if (v.is_date()) {
        if (!v.date().empty()) text = DateToDtos(v.date());
      } else if (v.is_logical()) {
        // An unset logical (blank or '?') is "nothing" to the other side.
        char c = rec[field.offset];
        if (std::string("TtYyFfNn").find(c) != std::string::npos) text = v.logical() ? "T" : "F";
      }
      line += (i ? "|" : "") + field.name + "=" + text;
    }
    (rec[0] == '*' ? deleted : live) += line + "\n";
  }
  return "count=" + std::to_string(t->record_count()) + "\n" + live + deleted;
}

class InteropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system((SourceDir() + "/tests/tools/ensure_packages.sh").c_str()) != 0) {
      GTEST_SKIP() << "python3-dbfread / python3-dbf could not be installed";
    }
  }
  std::string Script() const { return "/usr/bin/python3 " + SourceDir() + "/tests/tools/dbf_interop.py"; }
  const testing_support::TempFolder folder_{"interop"};
  const std::string& dir_ = folder_.path();
};

TEST_F(InteropTest, IndependentReaderReadsTheDemoDatabase) {
  std::string out;
  ASSERT_TRUE(RunCommand(BinDir() + "/dbftool create-demo " + dir_ + " --records 700 --seed 3 2>&1", &out)) << out;
  for (const char* table : {"MORBREPT.DBF", "MORBUPLD.DBF", "SYSLOG.DBF"}) {
    SCOPED_TRACE(table);
    std::string path = dir_ + "/" + table;
    ASSERT_TRUE(RunCommand(Script() + " read " + path, &out)) << out;
    EXPECT_EQ(out, TodayLines() + OurLines(path));
  }
}

TEST_F(InteropTest, IndependentReaderReadsRecordsWrittenThroughTheRuntime) {
  InitRuntime();
  SetDataDirectory(dir_);
  auto row = [](const char* n, const char* t, int len, int dec) {
    return Value(NewArray({Value(n), Value(t), Value(len), Value(dec)}));
  };
  Call("DBCREATE", {Value("mixed"), Value(NewArray({row("NAME", "C", 12, 0), row("QTY", "N", 10, 3),
                                                    row("RATIO", "F", 14, 6), row("WHEN", "D", 8, 0),
                                                    row("OK", "L", 1, 0)}))});
  Call("DBUSEAREA", {true, Value(), Value("mixed"), Value(), false, false});
  const Value values[][5] = {
      {Value("first"), Value(1.5), Value(-0.000001), Value(MakeDate(2024, 2, 29)), Value(true)},
      {Value("second one"), Value(-12345.678), Value(12345.678901), Value(Date{}), Value(false)},
      {Value("x"), Value(0.0005), Value(1e6), Value(MakeDate(1900, 1, 1)), Value(true)},
      // Code page 1252: e acute, a grave, the euro sign, sharp s.
      {Value("d\xE9j\xE0 \x80\xDF"), Value(2.0), Value(0.5), Value(MakeDate(2026, 12, 31)),
       Value(false)},
  };
  for (const auto& v : values) {
    Call("DBAPPEND");
    for (int i = 0; i < 5; ++i) Call("FIELDPUT", {i + 1, v[i]});
  }
  Call("DBAPPEND");  // a blank record: nothing in any field
  Call("DBGOTO", {2});
  Call("DBDELETE");
  Call("DBCLOSEALL");
  std::string path = dir_ + "/mixed.dbf";
  std::string out;
  ASSERT_TRUE(RunCommand(Script() + " read " + path, &out)) << out;
  EXPECT_EQ(out, TodayLines() + OurLines(path));
  EXPECT_NE(out.find("*NAME=second one|QTY=-12345.678000"), std::string::npos) << out;
  EXPECT_NE(out.find("NAME=d\u00E9j\u00E0 \u20AC\u00DF|"), std::string::npos) << out;
}

TEST_F(InteropTest, WeReadWhatTheIndependentWriterWrote) {
  std::string path = dir_ + "/written.dbf";
  std::string out;
  ASSERT_TRUE(RunCommand(Script() + " write " + path, &out)) << out;
  EXPECT_EQ(OurLines(path), out);
}

// A table of the later variant with every field type python3-dbf writes (C
// N F D L I Y T B M), with quoting, non-ASCII text, extreme values and an
// empty record: the dump is exactly the CSV the writer's side predicts, and
// nothing is reported on stderr.
TEST_F(InteropTest, DumpShowsEveryFieldTheIndependentWriterWrote) {
  const std::string path = dir_ + "/every.dbf";
  std::string want;
  ASSERT_TRUE(RunCommand(Script() + " write-all " + path, &want)) << want;
  const testing_support::CommandResult dump =
      testing_support::RunCommand(BinDir() + "/dbftool dump " + path + " --csv");
  EXPECT_EQ(dump.status, 0) << dump.err;
  EXPECT_EQ(dump.out, want);
  EXPECT_EQ(dump.err, "");
}

}  // namespace
}  // namespace rt::tables
