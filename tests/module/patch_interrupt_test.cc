// Interrupting the patch: a real signal, raised in this process at a chosen
// call of one of the functions the patch calls, is caught by the runtime's
// handlers; the run stops at its next safe point (the next record or key
// wait), and a rollback leaves every file as at the last commit.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/api/interrupt.h"
#include "runtime/api/runtime.h"
#include "runtime/api/tables.h"
#include "tests/module/patch_fixture.h"
#include "tests/testing/patch_files.h"

namespace {

namespace fs = std::filesystem;
using patch_testing::D;
using patch_testing::PatchTest;
using testing_support::kPatchFiles;

constexpr const char* kFullRange = "{ENTER}0101200012312025";

class PatchInterruptTest : public PatchTest {
 protected:
  void SetUp() override {
    PatchTest::SetUp();
    rt::CatchInterruptSignals();
  }
  void TearDown() override {
    Untrap();
    PatchTest::TearDown();
  }

  // Stands in for the function `name`: its call number `raise_on` raises
  // `sig`, its call number `snapshot_on` first copies the files, and every
  // call then does what the function does.
  void Trap(const char* name, int raise_on, int sig, int snapshot_on) {
    original_ = rt::FindFunction(name);
    ASSERT_NE(original_, nullptr) << name;
    raise_on_ = raise_on;
    sig_ = sig;
    snapshot_on_ = snapshot_on;
    active_ = this;
    stand_in_ = {original_->name, original_->params, false, &StandIn};
    rt::RegisterFunctions({&stand_in_, 1});
  }

  // Puts the function back and forgets any pending interrupt.
  void Untrap() {
    if (stand_in_.fn != nullptr) rt::WithdrawFunctions({&stand_in_, 1});
    stand_in_ = {};
    active_ = nullptr;
    rt::ClearInterrupt();
  }

  // The bytes of every file the patch writes.
  std::string Files() {
    std::string all;
    for (const char* f : kPatchFiles) all += FileBytes(f) + '\0';
    return all;
  }

  // Runs VORNEX until the interrupt stops it, then rolls back as the host
  // does.  Returns the signal the interrupt carried (0 when there was none).
  int RunInterrupted(const std::string& keys, std::string* note) {
    StartHeadless(keys);
    int sig = 0;
    std::string error;
    std::vector<rt::ChainEntry> chain;
    try {
      rt::RunProtected([] { rt::Call("VORNEX"); }, &error, &chain);
    } catch (const rt::Interrupted& stop) {
      sig = stop.signal();
    }
    EXPECT_EQ(error, "");
    rt::tables::RollbackAllAreas(note);
    return sig;
  }

  static rt::Value StandIn(rt::Frame& f) {
    PatchInterruptTest& t = *active_;
    ++t.calls_;
    if (t.calls_ == t.snapshot_on_) t.snapshot_ = t.Files();
    if (t.calls_ == t.raise_on_) std::raise(t.sig_);
    return rt::CallEntry(*t.original_, f.args());
  }

  static inline PatchInterruptTest* active_ = nullptr;
  const rt::FunctionEntry* original_ = nullptr;
  rt::FunctionEntry stand_in_{};
  int raise_on_ = 0, sig_ = 0, snapshot_on_ = 0, calls_ = 0;
  std::string snapshot_;
};

int RecordsInRange(const std::vector<patch_testing::Record>& records, rt::Date from,
                   rt::Date to) {
  int n = 0;
  for (const auto& r : records) n += r.rept_dt.day >= from.day && r.rept_dt.day <= to.day;
  return n;
}

TEST_F(PatchInterruptTest, ASignalRollsBackTheCycleItStops) {
  const int reports = RecordsInRange(Records("MORBREPT"), D(2000, 1, 1), D(2025, 12, 31));
  const int first_range = CountInRange(D(2001, 1, 1), D(2001, 12, 31));
  ASSERT_GT(reports, 10);
  ASSERT_GT(first_range, 10);
  struct Case {
    const char* where;
    const char* function;  // the call that raises the signal
    int raise_on;
    int sig;
    std::string keys;
    bool pending;     // the cycle had changed tables when it stopped
    int snapshot_on;  // the call at which the last commit's files are read; 0: before the run
  };
  const Case cases[] = {
      {"first record, changed in its buffer only", "CALCMMWR", 1, SIGHUP, kFullRange, true, 0},
      {"walk of the first table", "CALCMMWR", 3, SIGINT, kFullRange, true, 0},
      {"walk of the second table", "CALCMMWR", reports + 2, SIGTERM, kFullRange, true, 0},
      {"count box", "MSGBOX", 2, SIGHUP, std::string(kFullRange) + "{ENTER}", true, 0},
      // The first range is committed with its log entry; only the second goes.
      {"second range", "CALCMMWR", first_range + 4, SIGINT,
       "{ENTER}0101200112312001{ENTER}0101200212312002", true, first_range + 1},
      {"form, nothing pending", "READMODAL", 1, SIGTERM, kFullRange, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    Fresh();
    const std::string before = Files();
    calls_ = 0;
    snapshot_.clear();
    Trap(c.function, c.raise_on, c.sig, c.snapshot_on);
    std::string note;
    EXPECT_EQ(RunInterrupted(c.keys, &note), c.sig);
    Untrap();
    // Stopped at the first safe point after the signal: no further call.
    EXPECT_EQ(calls_, c.raise_on);
    EXPECT_EQ(note.empty(), !c.pending) << note;
    const std::string& expected = c.snapshot_on == 0 ? before : snapshot_;
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(Files() == expected) << "the files differ from the last commit";
    if (c.snapshot_on != 0) {
      EXPECT_FALSE(Files() == before) << "the committed first range must stay done";
    }
    EXPECT_FALSE(fs::exists(dir_ + "/TRANSACT.JNL"));
    ExpectTablesSound();
  }
}

}  // namespace
