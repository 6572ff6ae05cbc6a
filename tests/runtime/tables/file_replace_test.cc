// Replacing a file through a temporary one: a commit puts the new file in
// place with the old one's permissions; anything short of a commit (no
// commit, a failed sync or rename, a target in use) leaves every target as
// it was and no temporary file behind.
#include "runtime/tables/file_replace.h"

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "gtest/gtest.h"
#include "runtime/tables/file.h"
#include "runtime/tables/journal.h"
#include "runtime/tables/transaction.h"
#include "tests/testing/table_builder.h"
#include "tests/testing/temp_folder.h"

namespace rt::tables {
namespace {

using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

std::set<std::string> NamesIn(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.insert(e.path().filename().string());
  }
  return names;
}

// Gets the file from r.Create and writes the bytes at offset 0; an ASSERT failing here returns
// only from this helper, and gtest still records the test as failed.
void WriteThrough(FileReplacement& r, const std::string& bytes) {
  std::unique_ptr<File> f;
  ASSERT_TRUE(r.Create(&f).ok());
  ASSERT_TRUE(f->WriteAt(0, bytes.data(), bytes.size()).ok());
}

TEST(FileReplaceTest, CommitPutsTheNewFileInPlace) {
  // Runs once over an existing target and once over none, so Commit is checked both as a
  // replacement and as a creation.
  for (bool existed : {true, false}) {
    SCOPED_TRACE(existed ? "replacing a file" : "making a new file");
    const testing_support::TempFolder folder("replace");
    const std::string& dir = folder.path();
    const std::string target = dir + "/T.DBF";
    if (existed) {
      // The old contents are longer than "new", so reading back exactly "new" shows the target was
      // swapped whole, with no old tail left behind.
      ASSERT_TRUE(WriteFileBytes(target, "old contents, longer than the new"));
      // A mode set here so the check at the end can tell whether it was carried over to the new
      // file.
      ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    }
    {
      FileReplacement r(PosixFileSystem(), target);
      ASSERT_TRUE(r.Begin().ok());
      WriteThrough(r, "new");
      // Before Commit the new bytes sit only in the temporary file: the target still reads as
      // before, or as empty when it did not exist.
      EXPECT_EQ(ReadFileBytes(target), existed ? "old contents, longer than the new" : "");
      Status s = r.Commit();
      ASSERT_TRUE(s.ok()) << s.ToString();
    }
    EXPECT_EQ(ReadFileBytes(target), "new");
    // The temporary name is gone from the folder, so the new file took the target's place rather
    // than sitting beside it.
    EXPECT_EQ(NamesIn(dir), std::set<std::string>{"T.DBF"});
    if (existed) {
      struct stat st;
      ASSERT_EQ(::stat(target.c_str(), &st), 0);
      // The 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the
      // file-type bits of st_mode.
      EXPECT_EQ(st.st_mode & 07777, 0640u);
    }
  }
}

TEST(FileReplaceTest, WithoutCommitTheTemporaryFileGoes) {
  const testing_support::TempFolder folder("replace");
  const std::string& dir = folder.path();
  const std::string target = dir + "/T.CDX";
  ASSERT_TRUE(WriteFileBytes(target, "old"));
  {
    FileReplacement r(PosixFileSystem(), target);
    // A file a stopped run left under the temporary name is cleared first.
    ASSERT_TRUE(WriteFileBytes(r.temp_path(), "stale"));
    ASSERT_TRUE(r.Begin().ok());
    EXPECT_FALSE(std::filesystem::exists(r.temp_path()));
    WriteThrough(r, "half of a new file");
    // Prepare succeeds, but r leaves scope without Commit, so its destructor must drop the
    // temporary file and leave the target untouched.
    ASSERT_TRUE(r.Prepare().ok());
  }
  EXPECT_EQ(ReadFileBytes(target), "old");
  EXPECT_EQ(NamesIn(dir), std::set<std::string>{"T.CDX"});
}

TEST(FileReplaceTest, BeginRefusesATargetInUse) {
  const testing_support::TempFolder folder("replace");
  const std::string& dir = folder.path();
  const std::string target = dir + "/T.DBF";
  ASSERT_TRUE(WriteFileBytes(target, "old"));
  std::unique_ptr<File> user;
  // This handle stays open across Begin, which must answer IsLocked and name the target path in
  // its message.
  ASSERT_TRUE(OpenPosixFile(target, OpenOptions(), &user).ok());
  {
    FileReplacement r(PosixFileSystem(), target);
    Status s = r.Begin();
    EXPECT_TRUE(s.IsLocked()) << s.ToString();
    EXPECT_NE(s.message().find(target), std::string::npos) << s.message();
  }
  // The handle is closed only after r is gone; the target and folder are then checked to be
  // unchanged.
  user.reset();
  EXPECT_EQ(ReadFileBytes(target), "old");
  EXPECT_EQ(NamesIn(dir), std::set<std::string>{"T.DBF"});
}

// The disk, with one fault: a file at `sync_fails` cannot be synced, or a
// rename onto `rename_fails` fails.
class FaultyDisk : public FileSystem {
 public:
  std::string sync_fails;
  std::string rename_fails;

  Status Open(const std::string& path, const OpenOptions& options,
              std::unique_ptr<File>* file) override {
    // Only a path equal to sync_fails gets an in-memory file whose writes fail, so the fault hits
    // an Open issued after the test sets the field.
    if (path != sync_fails) return disk_->Open(path, options, file);
    auto f = std::make_unique<MemoryFile>(path);
    f->set_fail_writes(true);
    *file = std::move(f);
    return Status::OK();
  }
  bool Exists(const std::string& path) override { return disk_->Exists(path); }
  Status Remove(const std::string& path) override { return disk_->Remove(path); }
  Status Rename(const std::string& from, const std::string& to) override {
    // The injected error names the destination path, which the test expects at the start of the
    // message.
    if (to == rename_fails) return Status::IOError(to, "rename failed: injected fault");
    return disk_->Rename(from, to);
  }
  Status SyncDirectory(const std::string& dir) override { return disk_->SyncDirectory(dir); }
  Status CopyPermissions(const std::string& from, const std::string& to) override {
    return disk_->CopyPermissions(from, to);
  }

 private:
  // Every call without a fault goes to the POSIX file system.
  FileSystem* disk_ = PosixFileSystem();
};

// Two files replaced together: a fault in either leaves both as they were.
TEST(FileReplaceTest, AFaultLeavesEveryTargetAsItWas) {
  // kSyncSecond fails before any rename happens; kRenameFirst fails at the first target's rename,
  // so both a fault before and a fault during the renames are covered.
  enum Fault { kSyncSecond, kRenameFirst };
  struct Case {
    const char* what;
    Fault fault;
    const char* failing;  // the target the error names
    const char* says;
  };
  const Case cases[] = {
      {"sync of the second fails", kSyncSecond, "B.CDX", "sync failed"},
      {"rename of the first fails", kRenameFirst, "A.DBF", "rename failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const testing_support::TempFolder folder("replace");
    const std::string& dir = folder.path();
    ASSERT_TRUE(WriteFileBytes(dir + "/A.DBF", "old a"));
    ASSERT_TRUE(WriteFileBytes(dir + "/B.CDX", "old b"));
    FaultyDisk fs;
    {
      FileReplacement a(&fs, dir + "/A.DBF"), b(&fs, dir + "/B.CDX");
      ASSERT_TRUE(a.Begin().ok());
      ASSERT_TRUE(b.Begin().ok());
      WriteThrough(a, "new a");
      WriteThrough(b, "new b");
      // The faults are armed only after both Begins and writes, so only the commit step meets
      // them.
      if (c.fault == kSyncSecond) fs.sync_fails = b.temp_path();
      if (c.fault == kRenameFirst) fs.rename_fails = a.target();
      Status s = CommitReplacements({&a, &b});
      EXPECT_FALSE(s.ok());
      // rfind with position 0 returns 0 only when the message starts with "<dir>/<failing
      // target>:".
      EXPECT_EQ(s.message().rfind(dir + "/" + c.failing + ":", 0), 0u) << s.message();
      EXPECT_NE(s.message().find(c.says), std::string::npos) << s.message();
      EXPECT_NE(s.message().find("left as it was"), std::string::npos) << s.message();
    }
    EXPECT_EQ(ReadFileBytes(dir + "/A.DBF"), "old a");
    EXPECT_EQ(ReadFileBytes(dir + "/B.CDX"), "old b");
    // Neither replacement leaves its temporary file behind.
    EXPECT_EQ(NamesIn(dir), (std::set<std::string>{"A.DBF", "B.CDX"}));
  }
}

}  // namespace
}  // namespace rt::tables

namespace rt::tables {
namespace {

// A journal left in the folder by a stopped program is undone before the
// replacement: undone after it, it would write old blocks into the new file.
TEST(FileReplaceTest, AJournalLeftInTheFolderIsUndoneFirst) {
  const testing_support::TempFolder folder("replace");
  const std::string& dir = folder.path();
  const std::string target = dir + "/T.DBF";
  const std::string old_bytes = "the table as it was before the stopped change";
  ASSERT_TRUE(WriteFileBytes(target, old_bytes));
  {
    // The stopped program's journal, durable, and its change on disk.
    OpenOptions o;
    o.create = true;
    std::unique_ptr<File> journal;
    ASSERT_TRUE(PosixFileSystem()->Open(dir + "/" + kJournalName, o, &journal).ok());
    JournalWriter writer;
    ASSERT_TRUE(writer.Start(journal.get(), 42).ok());
    ASSERT_TRUE(writer.AddFile(1, old_bytes.size(), false, "T.DBF").ok());
    // The journal records old_bytes as the block to put back into T.DBF.
    ASSERT_TRUE(writer.AddBlock(1, 0, old_bytes.data(), old_bytes.size()).ok());
    // Syncing the records makes the journal durable before the stopped change is written.
    ASSERT_TRUE(writer.SyncRecords().ok());
  }
  // "HALF CHANGED" is 12 characters, so with substr(12) the file keeps its old length and only its
  // first 12 bytes differ.
  ASSERT_TRUE(WriteFileBytes(target, "HALF CHANGED" + old_bytes.substr(12)));
  {
    FileReplacement r(PosixFileSystem(), target);
    ASSERT_TRUE(r.Begin().ok());
    // Begin has already undone the journal: the target holds the old bytes again before anything
    // new is written.
    EXPECT_EQ(ReadFileBytes(target), old_bytes);
    WriteThrough(r, "new");
    ASSERT_TRUE(r.Commit().ok());
  }
  std::string report;
  ASSERT_TRUE(RecoverFolder(PosixFileSystem(), dir, &report).ok());
  // RecoverFolder finds nothing left to undo, so the journal was consumed by Begin and cannot
  // later overwrite the new file.
  EXPECT_EQ(report, "");
  EXPECT_EQ(ReadFileBytes(target), "new");
  EXPECT_EQ(NamesIn(dir), std::set<std::string>{"T.DBF"});
}

}  // namespace
}  // namespace rt::tables
