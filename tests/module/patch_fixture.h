// The fixture of the patch's behaviour tests: a fresh copy of a small demo
// database for every test, VORNEX run in this process on the headless
// console with queued keys, and readers for the tables and the log.
#ifndef TESTS_MODULE_PATCH_FIXTURE_H_
#define TESTS_MODULE_PATCH_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "runtime/api/console.h"
#include "runtime/api/runtime.h"
#include "runtime/api/tables.h"
#include "tests/testing/libraries.h"
#include "tests/testing/table_builder.h"
#include "tests/testing/temp_folder.h"

namespace patch_testing {

namespace fs = std::filesystem;
using testing_support::BinDir;
using testing_support::SourceDir;

// The demo database is made once, copied for every test, and removed when
// the test program ends.
inline const std::string& DemoTemplate() {
  static const testing_support::TempFolder dir = [] {
    testing_support::TempFolder d("patch_demo");
    std::string cmd = BinDir() + "/dbftool create-demo " + d.path() +
                      " --records 400 --seed 11 >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return d;
  }();
  return dir.path();
}

struct Record {
  rt::Date rept_dt;
  std::string week, year;
  rt::Date stamped;
};

class PatchTest : public testing::Test {
 protected:
  void SetUp() override {
    testing_support::LoadLibraries();
    Fresh();
    rt::tables::SetDataDirectory(dir_);
    rt::SetSetting(rt::kSetSoftSeek, false);
    rt::ClearRefusal();
  }
  // Puts the demo database back as it was made (in `dir`, the test's folder
  // by default).
  void Fresh(const std::string& dir = "") {
    fs::copy(DemoTemplate(), dir.empty() ? dir_ : dir,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }
  void TearDown() override { rt::tables::CloseAllAreas(); }

  // A fresh headless console with `keys` queued, and the variables the
  // patch expects.
  static void StartHeadless(const std::string& keys) {
    rt::console::UseHeadless();
    std::string error;
    EXPECT_TRUE(rt::console::QueueKeys(keys, &error)) << error;
    rt::SetPublic("mC_SCREEN", "W/B,N/W");
    rt::SetPublic("GetList", rt::NewArray());
  }

  // Runs VORNEX with the keys; returns the error text, empty when it ended
  // normally.  Leaves the screen as the run left it.
  std::string Run(const std::string& keys) {
    StartHeadless(keys);
    std::string error;
    std::vector<rt::ChainEntry> chain;
    bool ok = rt::RunProtected([] { rt::Call("VORNEX"); }, &error, &chain);
    rt::tables::CloseAllAreas();
    return ok ? "" : error;
  }

  // Every record of a table in record order, read through the runtime.
  std::vector<Record> Records(const std::string& table) {
    std::vector<Record> out;
    rt::Call("DBUSEAREA", {true, rt::Value(), table, table, false, true});
    for (rt::Call("DBGOTOP"); !rt::Call("EOF").is_true(); rt::Call("DBSKIP")) {
      out.push_back({rt::Call("FIELDGET", {rt::Call("FIELDPOS", {"REPT_DT"})}).date(),
                     rt::Call("FIELDGET", {rt::Call("FIELDPOS", {"MMWR_WEEK"})}).str(),
                     rt::Call("FIELDGET", {rt::Call("FIELDPOS", {"MMWR_YEAR"})}).str(),
                     rt::Call("FIELDGET", {rt::Call("FIELDPOS", {"MORB_DW"})}).date()});
    }
    rt::Call("DBCLOSEAREA");
    return out;
  }

  int CountInRange(rt::Date from, rt::Date to) {
    int n = 0;
    for (const char* table : {"MORBREPT", "MORBUPLD"}) {
      for (const Record& r : Records(table))
        n += r.rept_dt.day >= from.day && r.rept_dt.day <= to.day;
    }
    return n;
  }

  std::vector<std::string> LogLines() {
    std::vector<std::string> lines;
    rt::Call("DBUSEAREA", {true, rt::Value(), "SYSLOG", "SYSLOG", false, true});
    const int fields = static_cast<int>(rt::Call("FCOUNT").num());
    for (rt::Call("DBGOTOP"); !rt::Call("EOF").is_true(); rt::Call("DBSKIP")) {
      std::string line;
      for (int i = 1; i <= fields; ++i) {
        rt::Value v = rt::Call("FIELDGET", {i});
        if (v.is_string()) line += rt::Call("TRIM", {v}).str() + "|";
      }
      lines.push_back(line);
    }
    rt::Call("DBCLOSEAREA");
    return lines;
  }

  std::string FileBytes(const std::string& name) {
    return testing_support::ReadFileBytes(dir_ + "/" + name);
  }

  // The independent checks made after every run that changed the tables
  // (of `folder`, the test's folder by default).
  void ExpectTablesSound(const std::string& folder = "") {
    const std::string& dir = folder.empty() ? dir_ : folder;
    for (auto [table, bag] : {std::pair{"MORBREPT.DBF", "MOR01.CDX"},
                              std::pair{"MORBUPLD.DBF", "MUP01.CDX"}}) {
      std::string check = BinDir() + "/dbftool check " + dir + "/" + table + " " + dir +
                          "/" + bag + " >/dev/null 2>&1";
      EXPECT_EQ(std::system(check.c_str()), 0) << check;
      if (std::system((SourceDir() + "/tests/tools/ensure_packages.sh").c_str()) != 0) continue;
      std::string py = "/usr/bin/python3 " + SourceDir() + "/tests/module/check_mmwr.py " +
                       dir + "/" + table + " " + rt::DateToDtos(rt::Today()) + " >/dev/null";
      EXPECT_EQ(std::system(py.c_str()), 0) << py;
    }
  }

  static std::string Screen() { return rt::console::DumpScreen(); }

  const testing_support::TempFolder folder_{"patch"};
  const std::string& dir_ = folder_.path();
};

inline rt::Date D(int y, int m, int d) { return rt::MakeDate(y, m, d); }

}  // namespace patch_testing

#endif  // TESTS_MODULE_PATCH_FIXTURE_H_
