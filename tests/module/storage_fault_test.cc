// The patch on a disk that fills up: morbhost runs a full range under a file
// size limit (writes past it fail as on a full disk), at limits that stop
// it at different moments of the run.  Every run that fails must say which
// file failed and why, exit non-zero, and leave the five files exactly as
// they were, with no journal behind and sound indexes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/testing/command.h"
#include "tests/testing/libraries.h"
#include "tests/testing/patch_files.h"
#include "tests/testing/table_builder.h"
#include "tests/testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using testing_support::BinDir;
using testing_support::TempFolder;
using testing_support::kPatchFiles;

class StorageFaultTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    demo_.emplace("fault_demo");
    const std::string cmd = BinDir() + "/dbftool create-demo " + demo_->path() +
                            " --records 20000 --seed 5 >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  static void TearDownTestSuite() { demo_.reset(); }

  // A fresh copy of the demo database in a folder of its own.
  static TempFolder Fresh() {
    TempFolder dir("fault_run");
    fs::copy(demo_->path(), dir.path(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    return dir;
  }

  // The patch over the full range with writes limited to `limit_kib`.
  testing_support::CommandResult Patch(const std::string& dir, int limit_kib) {
    return testing_support::RunCommand(
        "bash -c 'trap \"\" XFSZ; ulimit -f " + std::to_string(limit_kib) + "; exec " + BinDir() +
        "/morbhost --data " + dir +
        " --headless --keys \"{ENTER}0101200012312025{ENTER}{ESC}\" >/dev/null'");
  }

  void ExpectChecksClean(const std::string& dir) {
    for (auto [table, bag] : {std::pair{"MORBREPT.DBF", "MOR01.CDX"},
                              std::pair{"MORBUPLD.DBF", "MUP01.CDX"}}) {
      const std::string check = BinDir() + "/dbftool check " + dir + "/" + table + " " + dir +
                                "/" + bag + " >/dev/null 2>&1";
      EXPECT_EQ(std::system(check.c_str()), 0) << check;
    }
  }

  static inline std::optional<TempFolder> demo_;
};

TEST_F(StorageFaultTest, AFullDiskAnywhereInTheRunRollsItBackAndSaysWhy) {
  int failed_runs = 0;
  // The journal grows to about the size of the report table (2.5 MB): these
  // limits stop the run at its first journal writes, in the middle of the
  // walk, and late, when the journal is synced for the commit.
  for (int limit_kib : {200, 1100, 2100, 2600}) {
    SCOPED_TRACE("limit " + std::to_string(limit_kib) + " KiB");
    const TempFolder folder = Fresh();
    const std::string& dir = folder.path();
    testing_support::CommandResult out = Patch(dir, limit_kib);
    if (out.status == 0) continue;  // the limit was not reached
    ++failed_runs;
    EXPECT_EQ(out.status, 1) << out.err;
    EXPECT_NE(out.err.find("TRANSACT.JNL"), std::string::npos) << out.err;
    EXPECT_NE(out.err.find("File too large"), std::string::npos) << out.err;
    EXPECT_NE(out.err.find("rolled back"), std::string::npos) << out.err;
    for (const char* name : kPatchFiles) {
      EXPECT_EQ(testing_support::ReadFileBytes(dir + "/" + name),
                testing_support::ReadFileBytes(*demo_ / name))
          << name << " changed";
    }
    EXPECT_FALSE(fs::exists(dir + "/TRANSACT.JNL"));
    ExpectChecksClean(dir);
  }
  EXPECT_GE(failed_runs, 3);
}

TEST_F(StorageFaultTest, WithRoomToSpareTheRunCompletesAndLogs) {
  const TempFolder folder = Fresh();
  const std::string& dir = folder.path();
  testing_support::CommandResult out = Patch(dir, 1 << 20);
  EXPECT_EQ(out.status, 0) << out.err;
  EXPECT_NE(testing_support::ReadFileBytes(dir + "/MORBREPT.DBF"),
            testing_support::ReadFileBytes(*demo_ / "MORBREPT.DBF"));
  EXPECT_FALSE(fs::exists(dir + "/TRANSACT.JNL"));
  ExpectChecksClean(dir);
}

}  // namespace
