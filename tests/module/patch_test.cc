// The MMWR patch end to end on a small demo database: VORNEX run in this
// process on the headless console with queued keys, checked on the screen,
// the log, the tables (read back by an independent reader) and the indexes.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "runtime/api/console.h"
#include "runtime/api/runtime.h"
#include "runtime/api/tables.h"
#include "runtime/tables/file.h"
#include "runtime/tables/index_bag.h"
#include "runtime/tables/key_batch.h"
#include "tests/module/patch_fixture.h"

namespace {

using patch_testing::D;
using patch_testing::PatchTest;
using patch_testing::Record;
namespace fs = std::filesystem;

TEST_F(PatchTest, EscAtTheWarningTouchesNothing) {
  const std::string before = FileBytes("MORBREPT.DBF") + FileBytes("SYSLOG.DBF");
  EXPECT_EQ(Run("{ESC}"), "");
  EXPECT_EQ(FileBytes("MORBREPT.DBF") + FileBytes("SYSLOG.DBF"), before);
  EXPECT_EQ(Screen(), std::string(25, '\n'));  // the screen is put back
}

TEST_F(PatchTest, EscOnTheFirstFormReadsAndLogsNothing) {
  const std::string before = FileBytes("MORBREPT.DBF") + FileBytes("MORBUPLD.DBF") +
                             FileBytes("SYSLOG.DBF");
  rt::SetSetting(rt::kSetSoftSeek, true);
  EXPECT_EQ(Run("{ENTER}{ESC}"), "");
  EXPECT_TRUE(rt::SettingIsOn(rt::kSetSoftSeek));  // not touched
  EXPECT_EQ(FileBytes("MORBREPT.DBF") + FileBytes("MORBUPLD.DBF") + FileBytes("SYSLOG.DBF"),
            before);
}

TEST_F(PatchTest, OneRangeRecalculatesEveryRecordInItInclusive) {
  const std::vector<Record> before = Records("MORBREPT");
  // Bounds on the report date of existing records, so both ends are tested.
  rt::Date from = before[3].rept_dt, to = before[7].rept_dt;
  if (to.day < from.day) std::swap(from, to);
  const int expected = CountInRange(from, to);
  auto text = [](rt::Date d) { return rt::DateToDtos(d).substr(4, 4) + rt::DateToDtos(d).substr(0, 4); };

  // Stop at the count box to read it, then run the whole patch again.
  std::string error = Run("{ENTER}" + text(from) + text(to));
  EXPECT_NE(error.find("no more keys"), std::string::npos) << error;
  EXPECT_NE(Screen().find("Number re-calculated: " + std::to_string(expected) + " "),
            std::string::npos) << Screen();
  EXPECT_NE(Screen().find("Beginning Report Date: "), std::string::npos);

  const std::vector<Record> after = Records("MORBREPT");
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    bool in_range = after[i].rept_dt.day >= from.day && after[i].rept_dt.day <= to.day;
    EXPECT_EQ(after[i].stamped == rt::Today(), in_range) << "record " << i + 1;
    if (!in_range) {
      EXPECT_EQ(after[i].week + after[i].year, before[i].week + before[i].year);
    }
  }
  ExpectTablesSound();
}

TEST_F(PatchTest, TwoRangesShowTheRunningTotalAndLogEachRange) {
  const int first = CountInRange(D(2001, 1, 1), D(2001, 12, 31));
  const int second = CountInRange(D(2001, 6, 1), D(2002, 6, 30));  // overlaps the first
  // The count box of the second cycle shows the total of both ...
  std::string error = Run("{ENTER}0101200112312001{ENTER}0601200106302002");
  EXPECT_NE(error.find("no more keys"), std::string::npos) << error;
  EXPECT_NE(Screen().find("Number re-calculated: " + std::to_string(first + second) + " "),
            std::string::npos) << Screen();
  // ... and each cycle logs its own range once its box is closed.
  Fresh();
  const size_t logged = LogLines().size();
  Run("{ENTER}0101200112312001{ENTER}0601200106302002{ENTER}");
  const std::vector<std::string> log = LogLines();
  ASSERT_EQ(log.size(), logged + 2);
  EXPECT_NE(log[logged].find("01/01/2001 - 12/31/2001"), std::string::npos) << log[logged];
  EXPECT_NE(log.back().find("06/01/2001 - 06/30/2002"), std::string::npos) << log.back();
  EXPECT_NE(log.back().find("Updated MMWR values|"), std::string::npos);
  EXPECT_NE(log.back().find("VORNEX|"), std::string::npos);
  ExpectTablesSound();
}

TEST_F(PatchTest, AnEmptyRangeStillShowsTheCountAndLogs) {
  const size_t logged = LogLines().size();
  Run("{ENTER}0101199001311990");  // before every demo record
  EXPECT_NE(Screen().find("Number re-calculated: 0 "), std::string::npos) << Screen();
  Run("{ENTER}0101199001311990{ENTER}");
  EXPECT_EQ(LogLines().size(), logged + 1);
  EXPECT_FALSE(rt::SettingIsOn(rt::kSetSoftSeek));
}

TEST_F(PatchTest, TheFormRefusesImpossibleDatesAndAnEndBeforeTheStart) {
  // 02/30/2020 is refused (the next key is swallowed by the message); an end
  // before the start keeps the focus on the end date until it is mended.
  EXPECT_EQ(Run("{ENTER}02302020x06012020" "01012020" "12312020{ENTER}{ESC}"), "");
  const std::vector<std::string> log = LogLines();
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log.back().find("06/01/2020 - 12/31/2020"), std::string::npos) << log.back();
  ExpectTablesSound();
}

TEST_F(PatchTest, AMissingTableIsReportedAndNothingChanges) {
  fs::remove(dir_ + "/MORBUPLD.DBF");
  const std::string before = FileBytes("MORBREPT.DBF") + FileBytes("SYSLOG.DBF");
  std::string error = Run("{ENTER}");
  // The library's message box names the table and waits for a key.
  EXPECT_NE(error.find("no more keys"), std::string::npos) << error;
  EXPECT_NE(Screen().find("MORBUPLD"), std::string::npos) << Screen();
  rt::ClearRefusal();
  EXPECT_EQ(Run("{ENTER}{ENTER}"), "");
  EXPECT_EQ(FileBytes("MORBREPT.DBF") + FileBytes("SYSLOG.DBF"), before);
  // The host is told the same reason, to repeat once the screen is back.
  EXPECT_NE(rt::Refusal().find("Cannot open table MORBUPLD"), std::string::npos)
      << rt::Refusal();
}

// A read ended with PgUp, PgDn or Ctrl+W from the beginning date leaves the
// ending date unchecked; the run checks the range itself.  Typing a date
// full moves on to the next field, so the beginning date is typed one digit
// short (01/01/0202) to stay in it, or, for an end before the start, only
// its month and day are typed over the date a first cycle left there.
TEST_F(PatchTest, ARangeTheFormDidNotCheckIsNeitherRunNorLogged) {
  struct Case {
    const char* keys;    // up to the read that ends unchecked
    const char* reason;  // shown at the scoreboard
    size_t cycles_logged;
  };
  const char* const kFirstCycle = "{ENTER}0101202003012020{ENTER}";  // logged
  const Case cases[] = {
      {"{ENTER}0101202{PGDN}", "Enter an ending date", 0},
      {"{ENTER}0101202{PGUP}", "Enter an ending date", 0},
      {"{ENTER}0101202{CTRL+W}", "Enter an ending date", 0},
      {"0601{PGDN}", "Ending date before beginning", 1},
      {"0601{PGUP}", "Ending date before beginning", 1},
      {"0601{CTRL+W}", "Ending date before beginning", 1},
  };
  const size_t logged = LogLines().size();
  for (const Case& c : cases) {
    const std::string keys = (c.cycles_logged ? kFirstCycle : "") + std::string(c.keys);
    SCOPED_TRACE(keys);
    // The reason waits for a key at the scoreboard, with no count box.
    Fresh();
    const std::string tables = FileBytes("MORBREPT.DBF") + FileBytes("MORBUPLD.DBF");
    std::string error = Run(keys);
    EXPECT_NE(error.find("no more keys"), std::string::npos) << error;
    EXPECT_NE(error.find("(INKEY)"), std::string::npos) << error;
    EXPECT_EQ(rt::console::RowText(0).substr(50, std::strlen(c.reason)), c.reason) << Screen();
    EXPECT_EQ(Screen().find("Number re-calculated"), std::string::npos) << Screen();
    // A key later the form asks again, the reason gone, the dates kept.
    Fresh();
    error = Run(keys + "x");
    EXPECT_NE(error.find("no more keys"), std::string::npos) << error;
    // The new read shows its insert indicator where the reason was.
    const std::string indicator = rt::NationMsg(rt::SettingIsOn(rt::kSetInsert) ? 7 : 8);
    EXPECT_EQ(rt::console::RowText(0).substr(50, indicator.size()), indicator) << Screen();
    EXPECT_EQ(Screen().find(c.reason), std::string::npos) << Screen();
    EXPECT_NE(Screen().find(c.cycles_logged ? "Beginning Report Date: 06/01/2020"
                                            : "Beginning Report Date: 01/01/0202"),
              std::string::npos)
        << Screen();
    EXPECT_EQ(LogLines().size(), logged + c.cycles_logged);
    if (c.cycles_logged == 0) {
      EXPECT_TRUE(FileBytes("MORBREPT.DBF") + FileBytes("MORBUPLD.DBF") == tables)
          << "a table changed";
    }
  }
}

// When the MMWR data cannot be loaded, or the tables cannot be opened by a
// library that gives no reason of its own, the entry still tells the host.
bool g_called_dbeopen = false;
rt::Value Fails(rt::Frame&) { return false; }
rt::Value FailsOpening(rt::Frame&) {
  g_called_dbeopen = true;
  return false;
}

TEST_F(PatchTest, AStopBeforeTheRunIsReportedToTheHost) {
  struct Case {
    rt::FunctionEntry failing;
    const char* reason;
    bool opens;  // DBEOPEN is called
  };
  const Case cases[] = {
      {{"LOADMMWR", 0, false, &Fails}, "The MMWR week data could not be loaded", false},
      {{"DBEOPEN", 2, false, &FailsOpening}, "The tables could not be opened", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing.name);
    rt::ClearRefusal();
    g_called_dbeopen = false;
    const rt::FunctionEntry table[] = {c.failing, {"DBEOPEN", 2, false, &FailsOpening}};
    // The failing function replaces the library's; DBEOPEN is watched.
    const std::span<const rt::FunctionEntry> registered(table, c.opens ? 1 : 2);
    rt::RegisterFunctions(registered);
    const std::string error = Run("{ENTER}");
    rt::WithdrawFunctions(registered);
    EXPECT_EQ(error, "");
    EXPECT_NE(rt::Refusal().find(c.reason), std::string::npos) << rt::Refusal();
    EXPECT_EQ(g_called_dbeopen, c.opens);
    EXPECT_EQ(Screen(), std::string(25, '\n'));  // the screen is put back
  }
}

// READMODAL learns its caller from the frame chain.
TEST_F(PatchTest, TheModalReadIsCalledFromPatchit) {
  rt::Value seen;
  rt::Value block = rt::MakeBlock("(B)PROBE", [&seen](rt::Frame&) {
    // Inside the read: the read status records who called READMODAL.
    seen = rt::GetVar(rt::Call("READSTATUS"), "procName");
    return rt::Value();
  });
  rt::Call("SETKEY", {rt::Value(-1), block});  // F2
  Run("{ENTER}{KEY -1}{ESC}");
  rt::Call("SETKEY", {rt::Value(-1), rt::Value()});
  ASSERT_TRUE(seen.is_string());
  EXPECT_EQ(seen.str(), "PATCHIT");
}

// --- The run's own functions and its replacements ----------------------------

const rt::FunctionEntry* g_library_calc = nullptr;
int g_calc_calls = 0, g_date_calls = 0, g_time_calls = 0;
rt::Value CountedCalc(rt::Frame& f) {
  ++g_calc_calls;
  return rt::CallEntry(*g_library_calc, f.args());
}

// The library's own CALCMMWR, for the replacement to call.
void FindLibraryCalc() {
  testing_support::LoadLibraries();
  g_library_calc = rt::FindFunction("CALCMMWR");
  ASSERT_NE(g_library_calc, nullptr);
}
rt::Value FixedDate(rt::Frame&) {
  ++g_date_calls;
  return rt::MakeDate(2031, 5, 6);
}
rt::Value FixedTime(rt::Frame&) {
  ++g_time_calls;
  return rt::Value("01:02:03");
}

// A function a program registers under CALCMMWR, DATE or TIME is called for
// every record, and what it gives is what the record gets.
TEST_F(PatchTest, ReplacementsOfTheRunsFunctionsAreCalledForEveryRecord) {
  FindLibraryCalc();
  const rt::FunctionEntry table[] = {{"CALCMMWR", 4, false, &CountedCalc},
                                     {"DATE", -1, false, &FixedDate},
                                     {"TIME", -1, false, &FixedTime}};
  g_calc_calls = g_date_calls = g_time_calls = 0;
  const int expected = CountInRange(D(1900, 1, 1), D(2099, 12, 31));
  rt::RegisterFunctions(table);
  const std::string error = Run("{ENTER}0101190012312099{ENTER}{ESC}");
  rt::WithdrawFunctions(table);
  EXPECT_EQ(error, "");
  EXPECT_GT(expected, 400);
  EXPECT_EQ(g_calc_calls, expected);
  EXPECT_GE(g_date_calls, expected);  // and once more for the log entry
  EXPECT_GE(g_time_calls, expected);
  for (const char* name : {"MORBREPT", "MORBUPLD"}) {
    for (const Record& r : Records(name)) EXPECT_EQ(r.stamped, D(2031, 5, 6));
  }
}

// Field offsets (after the deletion flag) and widths of a table's fields.
std::map<std::string, std::pair<size_t, size_t>> FieldSpans(const std::string& dbf) {
  std::map<std::string, std::pair<size_t, size_t>> spans;
  size_t offset = 1;
  for (size_t d = 32; d + 32 <= dbf.size() && dbf[d] != '\r'; d += 32) {
    const std::string name(dbf.c_str() + d);
    const size_t width = static_cast<unsigned char>(dbf[d + 16]);
    spans[name.substr(0, std::min<size_t>(name.size(), 11))] = {offset, width};
    offset += width;
  }
  return spans;
}

// The table's bytes with the stamp fields of every record blanked.
std::string WithoutStamps(std::string dbf) {
  const auto spans = FieldSpans(dbf);
  const size_t header = static_cast<unsigned char>(dbf[8]) | static_cast<unsigned char>(dbf[9]) << 8;
  const size_t length = static_cast<unsigned char>(dbf[10]) | static_cast<unsigned char>(dbf[11]) << 8;
  for (size_t at = header; at + length <= dbf.size(); at += length) {
    for (const char* stamp : {"MORB_DW", "MORB_TW"}) {
      const auto [offset, width] = spans.at(stamp);
      std::memset(dbf.data() + at + offset, ' ', width);
    }
  }
  return dbf;
}

// Every (key, record) pair of every tag of a bag, tag by tag.
std::vector<std::vector<std::pair<std::string, uint32_t>>> TagPairs(const std::string& path) {
  std::vector<std::vector<std::pair<std::string, uint32_t>>> tags;
  std::unique_ptr<rt::tables::File> file;
  rt::tables::OpenOptions options;
  options.read_only = true;
  EXPECT_TRUE(rt::tables::OpenPosixFile(path, options, &file).ok()) << path;
  std::unique_ptr<rt::tables::IndexBag> bag;
  EXPECT_TRUE(rt::tables::IndexBag::Open(std::move(file), true, &bag).ok()) << path;
  for (size_t t = 0; bag && t < bag->tags().size(); ++t) {
    std::unique_ptr<rt::tables::IndexCursor> c;
    EXPECT_TRUE(bag->NewCursor(static_cast<int>(t), &c).ok());
    tags.emplace_back();
    for (rt::tables::Status s = c->First(); s.ok() && c->Valid(); s = c->Next()) {
      tags.back().emplace_back(c->key(), c->recno());
    }
  }
  return tags;
}

// The run with its index changes gathered and applied in key order, and
// CALCMMWR, DATE and TIME reused where they allow it, leaves the tables and
// their orders as the run that applies every change at once and calls every
// function for every record: the same bytes apart from the stamps, the same
// pairs in every tag.
TEST_F(PatchTest, BatchedRunEndsAsTheRecordByRecordRun) {
  const std::string keys = "{ENTER}0101190012312099{ENTER}0601200106302002{ENTER}{ESC}";
  ASSERT_EQ(Run(keys), "");

  const std::string one_by_one = dir_ + "/one_by_one";
  fs::create_directories(one_by_one);
  Fresh(one_by_one);
  rt::tables::SetDataDirectory(one_by_one);
  FindLibraryCalc();
  const rt::FunctionEntry plain_calc[] = {{"CALCMMWR", 4, false, &CountedCalc}};
  const size_t saved = rt::tables::KeyBatchBytes();
  rt::tables::SetKeyBatchBytes(0);
  rt::RegisterFunctions(plain_calc);
  const std::string error = Run(keys);
  rt::WithdrawFunctions(plain_calc);
  rt::tables::SetKeyBatchBytes(saved);
  rt::tables::SetDataDirectory(dir_);
  ASSERT_EQ(error, "");

  for (auto [table, bag] : {std::pair{"MORBREPT.DBF", "MOR01.CDX"},
                            std::pair{"MORBUPLD.DBF", "MUP01.CDX"}}) {
    SCOPED_TRACE(table);
    const std::string one = testing_support::ReadFileBytes(one_by_one + "/" + table);
    const std::string many = FileBytes(table);
    ASSERT_EQ(one.size(), many.size());
    EXPECT_TRUE(WithoutStamps(one) == WithoutStamps(many));
    // The run changed it.
    EXPECT_FALSE(one == testing_support::ReadFileBytes(patch_testing::DemoTemplate() + "/" + table));
    EXPECT_EQ(TagPairs(one_by_one + "/" + bag), TagPairs(dir_ + "/" + bag));
  }
  ExpectTablesSound();
  ExpectTablesSound(one_by_one);
}

}  // namespace
