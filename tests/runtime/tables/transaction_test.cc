// Transactions under faults.  A small cycle like the patch's (records of two
// tables rewritten, their MMWR-like tag keys moved so that leaves split and
// merge, one log record appended, then a commit) runs over a file system
// that crashes or fails at a chosen write point.  After every possible
// crash, recovery must leave the five files byte for byte as they were
// before the cycle or as they are after it; after every failure, a rollback
// must leave them as they were before.
#include "runtime/tables/transaction.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime/tables/dbf_table.h"
#include "runtime/tables/index_bag.h"
#include "runtime/tables/journal.h"
#include "tests/testing/fault_file_system.h"

namespace rt::tables::testing {
namespace {

const std::string kDir = "/db";
const std::string kJournal = kDir + "/" + kJournalName;
const std::string kLog = kDir + "/LOG.DBF";

struct TableSpec {
  std::string dbf, cdx;
  uint32_t records;
};
const TableSpec kTables[] = {{kDir + "/A.DBF", kDir + "/A.CDX", 300},
                             {kDir + "/B.DBF", kDir + "/B.CDX", 120}};

// Record layout: flag, DT C8, MMWR C6 (year + week), NOTE C40.
std::vector<DbfField> Fields() {
  return {{"DT", 'C', 8, 0, 0}, {"MMWR", 'C', 6, 0, 0}, {"NOTE", 'C', 40, 0, 0}};
}
constexpr size_t kDt = 1, kMmwr = 9, kNote = 15;

std::string Mmwr(uint32_t year, uint32_t week) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04u%02u", year % 10000, week % 100);
  return buf;
}

// Before the cycle the keys cluster in a few weeks; the cycle spreads them
// over a year, which splits leaves at one end of the tag and merges them at
// the other.
std::string OldKey(uint32_t r) { return Mmwr(2020, 1 + r % 3); }
std::string NewKey(uint32_t r) { return Mmwr(2021, 1 + (r * 7) % 52); }

std::string Record(const DbfTable& t, uint32_t r) {
  std::string rec = t.BlankRecord();
  char dt[9];
  std::snprintf(dt, sizeof dt, "2020%04u", r);
  rec.replace(kDt, 8, dt);
  rec.replace(kMmwr, 6, OldKey(r));
  rec.replace(kNote, 12, "note " + std::to_string(r));
  return rec;
}

Status Open(FaultFileSystem* fs, const std::string& path, Transaction* txn,
            std::unique_ptr<File>* file) {
  OpenOptions o;
  Status s = fs->Open(path, o, file);
  if (s.ok() && txn != nullptr) *file = txn->Attach(std::move(*file), path, false);
  return s;
}

// The database before the cycle, written with no transaction.
void Build(FaultFileSystem* fs) {
  auto create = [&](const std::string& path, std::unique_ptr<DbfTable>* t) {
    fs->Put(path, "");
    std::unique_ptr<File> f;
    ASSERT_TRUE(Open(fs, path, nullptr, &f).ok());
    ASSERT_TRUE(DbfTable::Create(std::move(f), Fields(), t).ok());
  };
  for (const TableSpec& spec : kTables) {
    std::unique_ptr<DbfTable> t;
    create(spec.dbf, &t);
    std::vector<IndexEntry> dt, mmwr;
    for (uint32_t r = 1; r <= spec.records; ++r) {
      uint32_t recno = 0;
      const std::string rec = Record(*t, r);
      ASSERT_TRUE(t->AppendRecord(rec.data(), &recno).ok());
      dt.push_back({rec.substr(kDt, 8), recno});
      mmwr.push_back({rec.substr(kMmwr, 6), recno});
    }
    ASSERT_TRUE(t->Sync().ok());
    fs->Put(spec.cdx, "");
    std::unique_ptr<File> f;
    ASSERT_TRUE(Open(fs, spec.cdx, nullptr, &f).ok());
    std::unique_ptr<IndexBag> bag;
    ASSERT_TRUE(IndexBag::Create(std::move(f), &bag).ok());
    ASSERT_TRUE(bag->AddTag({"DT", "DT", "", false, false, 8, KeyType::kCharacter}, dt).ok());
    ASSERT_TRUE(bag->AddTag({"MMWR", "MMWR", "", false, false, 6, KeyType::kCharacter}, mmwr).ok());
    ASSERT_TRUE(bag->Close().ok());
  }
  std::unique_ptr<DbfTable> log;
  create(kLog, &log);
  ASSERT_TRUE(log->Sync().ok());
}

// One cycle.  On an error the transaction is rolled back when `roll_back`
// (a failed write) and left as it is otherwise (a crash: nothing runs after
// it).  The overlay is kept tiny so that pages reach the files mid-cycle.
Status Cycle(FaultFileSystem* fs, bool roll_back) {
  Transaction txn(fs, 3 * kJournalBlockSize);
  txn.set_lock_wait_ms(0);
  Status result = [&]() -> Status {
    std::vector<std::unique_ptr<DbfTable>> tables;
    std::vector<std::unique_ptr<IndexBag>> bags;
    for (const TableSpec& spec : kTables) {
      std::unique_ptr<File> f;
      RETURN_IF_ERROR(Open(fs, spec.dbf, &txn, &f));
      std::unique_ptr<DbfTable> t;
      RETURN_IF_ERROR(DbfTable::Open(std::move(f), false, &t));
      RETURN_IF_ERROR(Open(fs, spec.cdx, &txn, &f));
      std::unique_ptr<IndexBag> bag;
      RETURN_IF_ERROR(IndexBag::Open(std::move(f), false, &bag));
      std::string rec(t->record_length(), ' ');
      for (uint32_t r = 1; r <= t->record_count(); ++r) {
        RETURN_IF_ERROR(t->ReadRecord(r, rec.data()));
        RETURN_IF_ERROR(bag->Delete(1, rec.substr(kMmwr, 6), r));
        rec.replace(kMmwr, 6, NewKey(r));
        RETURN_IF_ERROR(bag->Insert(1, rec.substr(kMmwr, 6), r));
        RETURN_IF_ERROR(t->WriteRecord(r, rec.data()));
      }
      tables.push_back(std::move(t));
      bags.push_back(std::move(bag));
    }
    std::unique_ptr<File> f;
    RETURN_IF_ERROR(Open(fs, kLog, &txn, &f));
    std::unique_ptr<DbfTable> log;
    RETURN_IF_ERROR(DbfTable::Open(std::move(f), false, &log));
    std::string entry = log->BlankRecord();
    entry.replace(kNote, 13, "cycle logged");
    uint32_t recno = 0;
    RETURN_IF_ERROR(log->AppendRecord(entry.data(), &recno));
    for (auto& bag : bags) RETURN_IF_ERROR(bag->Flush());
    for (auto& t : tables) RETURN_IF_ERROR(t->Sync());
    RETURN_IF_ERROR(log->Sync());
    return txn.Commit();
  }();
  if (!result.ok() && roll_back) {
    Status r = txn.Rollback();
    EXPECT_TRUE(r.ok()) << r.ToString();
  }
  return result;
}

// Every tag holds exactly the keys its table gives, and its tree is sound.
void ExpectConsistent(FaultFileSystem* fs, const std::string& when) {
  for (const TableSpec& spec : kTables) {
    std::unique_ptr<File> f;
    OpenOptions o;
    o.read_only = true;
    ASSERT_TRUE(fs->Open(spec.dbf, o, &f).ok());
    std::unique_ptr<DbfTable> t;
    ASSERT_TRUE(DbfTable::Open(std::move(f), true, &t).ok());
    ASSERT_TRUE(fs->Open(spec.cdx, o, &f).ok());
    std::unique_ptr<IndexBag> bag;
    ASSERT_TRUE(IndexBag::Open(std::move(f), true, &bag).ok());
    std::multimap<std::string, uint32_t> want;
    std::string rec(t->record_length(), ' ');
    for (uint32_t r = 1; r <= t->record_count(); ++r) {
      ASSERT_TRUE(t->ReadRecord(r, rec.data()).ok());
      want.emplace(rec.substr(kMmwr, 6), r);
    }
    ASSERT_TRUE(bag->Verify(1).ok()) << when;
    std::unique_ptr<IndexCursor> c;
    ASSERT_TRUE(bag->NewCursor(1, &c).ok());
    std::multimap<std::string, uint32_t> got;
    for (Status s = c->First(); s.ok() && c->Valid(); s = c->Next()) got.emplace(c->key(), c->recno());
    EXPECT_EQ(got, want) << spec.cdx << " " << when;
  }
}

class TransactionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FaultFileSystem fs;
    Build(&fs);
    before_ = fs.Snapshot();
    ASSERT_TRUE(Cycle(&fs, true).ok());
    after_ = fs.Snapshot();
    total_points_ = fs.points();
    ExpectConsistent(&fs, "after a clean cycle");
  }

  // A file system holding the database as it was before the cycle.
  std::unique_ptr<FaultFileSystem> Fresh() {
    auto fs = std::make_unique<FaultFileSystem>();
    for (const auto& [path, bytes] : before_) fs->Put(path, bytes);
    return fs;
  }

  // "before", "after", or a description of how `now` differs from both.
  std::string Which(const std::map<std::string, std::string>& now) {
    if (now == before_) return "before";
    if (now == after_) return "after";
    std::string diff = "neither:";
    for (const auto& [path, bytes] : now) {
      if (before_.count(path) == 0 || after_.count(path) == 0) {
        diff += " extra " + path;
      } else if (bytes != before_[path] && bytes != after_[path]) {
        diff += " " + path;
      }
    }
    for (const auto& [path, bytes] : before_) {
      if (now.count(path) == 0) diff += " missing " + path;
    }
    return diff;
  }

  std::map<std::string, std::string> before_, after_;
  int64_t total_points_ = 0;
};

TEST_F(TransactionTest, CleanCycleChangesTheFilesAndLeavesNoJournal) {
  EXPECT_NE(before_, after_);
  EXPECT_EQ(after_.count(kJournal), 0u);
  EXPECT_GT(total_points_, 20) << "the cycle should spill pages before its commit";
}

TEST_F(TransactionTest, RecoveryAfterACrashAtEveryWritePointGivesBeforeOrAfter) {
  int befores = 0, afters = 0;
  for (int64_t n = 0; n <= total_points_; ++n) {
    auto fs = Fresh();
    fs->crash_at(n);
    (void)Cycle(fs.get(), false);
    fs->Crash();
    std::string report;
    Status s = RecoverFolder(fs.get(), kDir, &report);
    ASSERT_TRUE(s.ok()) << "crash at point " << n << ": " << s.ToString();
    const std::string which = Which(fs->Snapshot());
    ASSERT_TRUE(which == "before" || which == "after") << "crash at point " << n << ": " << which;
    (which == "before" ? befores : afters)++;
  }
  // Both outcomes occur: crashes before the commit point and after it.
  EXPECT_GT(befores, 0);
  EXPECT_GT(afters, 0);
}

TEST_F(TransactionTest, RecoveryThatCrashesIsFinishedByTheNextOne) {
  int hot = 0;
  for (int64_t n = 0; n <= total_points_; n += 3) {
    auto probe = Fresh();
    probe->crash_at(n);
    (void)Cycle(probe.get(), false);
    probe->Crash();
    const auto crashed_state = probe->Snapshot();
    // Count the recovery's own write points, then crash it at each.
    const int64_t start = probe->points();
    std::string report;
    ASSERT_TRUE(RecoverFolder(probe.get(), kDir, &report).ok());
    const int64_t recovery_points = probe->points() - start;
    if (report.empty()) continue;
    ++hot;
    for (int64_t m = 0; m < recovery_points; ++m) {
      auto fs = std::make_unique<FaultFileSystem>();
      for (const auto& [path, bytes] : crashed_state) fs->Put(path, bytes);
      fs->crash_at(fs->points() + m);
      (void)RecoverFolder(fs.get(), kDir, &report);
      fs->Crash();
      Status s = RecoverFolder(fs.get(), kDir, &report);
      ASSERT_TRUE(s.ok()) << s.ToString();
      EXPECT_EQ(Which(fs->Snapshot()), "before") << "cycle crash " << n << ", recovery crash " << m;
    }
  }
  EXPECT_GT(hot, 0);
}

TEST_F(TransactionTest, AFailedWriteOrSyncAnywhereRollsBackToBefore) {
  for (int64_t n = 0; n < total_points_; ++n) {
    auto fs = Fresh();
    fs->fail_at(n);
    Status s = Cycle(fs.get(), true);
    auto now = fs->Snapshot();
    if (!s.ok()) {
      EXPECT_EQ(s.message().compare(0, 3, "/db"), 0) << "names the file: " << s.ToString();
    }
    if (!s.ok() && s.message().find("was committed") != std::string::npos) {
      // The commit point was written but not confirmed: the change stands.
      EXPECT_EQ(Which(now), "after") << "failure at point " << n;
      continue;
    }
    if (s.ok()) {
      // Only the removal of the emptied journal may fail unseen; an empty
      // journal is harmless.
      if (now.count(kJournal) != 0) {
        EXPECT_EQ(now[kJournal], "");
        now.erase(kJournal);
      }
      EXPECT_EQ(Which(now), "after") << "failure at point " << n;
      continue;
    }
    EXPECT_EQ(Which(now), "before") << "failure at point " << n << ": " << s.ToString();
  }
}

TEST_F(TransactionTest, ADamagedJournalIsRefusedAndNothingIsTouched) {
  // The latest crash that leaves a journal of many durable pages.
  std::unique_ptr<FaultFileSystem> fs;
  std::string journal;
  for (int64_t n = total_points_; n > 0 && journal.size() <= 2048; --n) {
    fs = Fresh();
    fs->crash_at(n);
    (void)Cycle(fs.get(), false);
    fs->Crash();
    journal = fs->Get(kJournal);
  }
  ASSERT_GT(journal.size(), 2048u);
  journal[1024 + 30] ^= 0x40;  // inside the first record
  fs->Put(kJournal, journal);
  const auto damaged = fs->Snapshot();
  std::string report;
  Status s = RecoverFolder(fs.get(), kDir, &report);
  EXPECT_TRUE(s.IsCorruption()) << s.ToString();
  EXPECT_NE(s.message().find("damaged"), std::string::npos) << s.ToString();
  EXPECT_EQ(fs->Snapshot(), damaged);
}

// A journal left by an earlier release (version 1, CRC-32 checksums) is
// still checked and rolled back.
TEST_F(TransactionTest, AJournalOfTheEarlierVersionIsRolledBack) {
  auto fs = Fresh();
  const std::string table = fs->Get(kTables[0].dbf);
  ASSERT_GE(table.size(), kJournalBlockSize);
  std::unique_ptr<File> journal;
  OpenOptions options;
  options.create = true;
  ASSERT_TRUE(fs->Open(kJournal, options, &journal).ok());
  JournalWriter writer(/*version=*/1);
  ASSERT_TRUE(writer.Start(journal.get(), 0x1234).ok());
  ASSERT_TRUE(writer.AddFile(1, table.size(), false, "A.DBF").ok());
  ASSERT_TRUE(writer.AddBlock(1, 0, table.data(), kJournalBlockSize).ok());
  ASSERT_TRUE(writer.SyncRecords().ok());
  journal.reset();
  ASSERT_EQ(fs->Get(kJournal)[512 + 8], 1);  // the header in force says version 1
  fs->Put(kTables[0].dbf, std::string(kJournalBlockSize, 'x') + table.substr(kJournalBlockSize));

  std::string report;
  ASSERT_TRUE(RecoverFolder(fs.get(), kDir, &report).ok());
  EXPECT_NE(report, "");
  EXPECT_EQ(Which(fs->Snapshot()), "before");

  // Its checksums are CRC-32: a flipped payload byte is caught as in ours.
  fs = Fresh();
  ASSERT_TRUE(fs->Open(kJournal, options, &journal).ok());
  JournalWriter again(1);
  ASSERT_TRUE(again.Start(journal.get(), 0x1234).ok());
  ASSERT_TRUE(again.AddFile(1, table.size(), false, "A.DBF").ok());
  ASSERT_TRUE(again.AddBlock(1, 0, table.data(), kJournalBlockSize).ok());
  ASSERT_TRUE(again.SyncRecords().ok());
  journal.reset();
  std::string bytes = fs->Get(kJournal);
  bytes[bytes.size() - 10] ^= 0x01;
  fs->Put(kJournal, bytes);
  EXPECT_TRUE(RecoverFolder(fs.get(), kDir, &report).IsCorruption());
}

TEST_F(TransactionTest, AJournalHeldByARunningProgramIsLeftAlone) {
  auto fs = Fresh();
  Transaction txn(fs.get());
  std::unique_ptr<File> f;
  ASSERT_TRUE(Open(fs.get(), kLog, &txn, &f).ok());
  ASSERT_TRUE(f->WriteAt(0, "x", 1).ok());
  ASSERT_TRUE(txn.active());
  std::string report;
  ASSERT_TRUE(RecoverFolder(fs.get(), kDir, &report).ok());
  EXPECT_EQ(report, "");
  // A second program's transaction in the same folder waits, then gives up.
  Transaction other(fs.get());
  other.set_lock_wait_ms(20);
  std::unique_ptr<File> g;
  ASSERT_TRUE(Open(fs.get(), kTables[0].dbf, &other, &g).ok());
  Status s = g->WriteAt(0, "y", 1);
  EXPECT_TRUE(s.IsLocked()) << s.ToString();
  ASSERT_TRUE(txn.Rollback().ok());
  EXPECT_EQ(Which(fs->Snapshot()), "before");
}

}  // namespace
}  // namespace rt::tables::testing

namespace rt::tables::testing {
namespace {

// A file closed in the middle of a transaction keeps its changes (and its
// place in the commit); opening it again gives them back.
TEST(TransactionReopen, AFileClosedMidTransactionIsReopenedWithItsChanges) {
  FaultFileSystem fs;
  fs.Put("/db/T.DBF", "0123456789");
  Transaction txn(&fs);
  std::unique_ptr<File> f;
  ASSERT_TRUE(fs.Open("/db/T.DBF", OpenOptions(), &f).ok());
  f = txn.Attach(std::move(f), "/db/T.DBF", false);
  ASSERT_TRUE(f->WriteAt(2, "ab", 2).ok());
  f.reset();
  EXPECT_EQ(txn.Reopen("/db/OTHER.DBF"), nullptr);
  std::unique_ptr<File> again = txn.Reopen("/db/T.DBF");
  ASSERT_NE(again, nullptr);
  char buf[10];
  size_t got = 0;
  ASSERT_TRUE(again->ReadAt(0, buf, sizeof buf, &got).ok());
  EXPECT_EQ(std::string(buf, got), "01ab456789");
  again.reset();
  ASSERT_TRUE(txn.Commit().ok());
  EXPECT_EQ(fs.Get("/db/T.DBF"), "01ab456789");
  EXPECT_FALSE(fs.Exists("/db/" + std::string(kJournalName)));
}

// Between transactions another program may append to a shared table:
// reads and the size see what it wrote.
TEST(TransactionReopen, OutsideATransactionAnotherProgramsAppendsAreSeen) {
  FaultFileSystem fs;
  fs.Put("/db/T.DBF", "0123");
  Transaction txn(&fs);
  OpenOptions shared;
  shared.lock = LockMode::kShared;
  std::unique_ptr<File> mine, theirs;
  ASSERT_TRUE(fs.Open("/db/T.DBF", shared, &mine).ok());
  mine = txn.Attach(std::move(mine), "/db/T.DBF", false);
  ASSERT_TRUE(fs.Open("/db/T.DBF", shared, &theirs).ok());
  ASSERT_TRUE(theirs->WriteAt(4, "45", 2).ok());
  uint64_t size = 0;
  ASSERT_TRUE(mine->Size(&size).ok());
  EXPECT_EQ(size, 6u);
  char buf[8];
  size_t got = 0;
  ASSERT_TRUE(mine->ReadAt(0, buf, sizeof buf, &got).ok());
  EXPECT_EQ(std::string(buf, got), "012345");
}

}  // namespace
}  // namespace rt::tables::testing
