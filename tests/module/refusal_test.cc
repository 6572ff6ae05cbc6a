// The patch checks every file it will write before its form appears:
// morbhost runs headless as a subprocess on a copy of a small demo database
// in which one file is missing, damaged, defined wrongly, locked by another
// program or read-only.  The run must stop before the form, name the file
// and the fault on standard error (no call trace), exit with status 3 and
// leave every file as it was.  The same keys on sound files run a range, so
// each case would change the files if the check let it through.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/testing/libraries.h"
#include "tests/testing/patch_files.h"
#include "tests/testing/table_builder.h"
#include "tests/testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using testing_support::BinDir;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;
using testing_support::kPatchFiles;

// Enter at the warning; a key for the box that explains a refusal (on
// sound files it is taken by the form instead); a range over every demo
// record; Enter at the count; Esc on the form.
constexpr const char* kKeys = "{ENTER}{ENTER}0101200012312025{ENTER}{ESC}";

// The user the read-only cases run as when the tests run as root (for
// whom permissions do not stop writes).
constexpr int kNobody = 65534;

struct Outcome {
  int status = -1;
  std::string errors;
};

// --- Byte surgery on the demo's files, as a damaged or mistaken copy would
// have them (layouts in doc/index_format.md and doc/dbf_format.md) ---

uint32_t Le(const std::string& b, size_t at, int size) {
  uint32_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}

uint32_t Be32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}

void PutLe(std::string* b, size_t at, uint32_t v, int size) {
  for (int i = 0; i < size; ++i) (*b)[at + i] = static_cast<char>(v >> (8 * i) & 0xFF);
}

// The offset of the 1024-byte header of the tag keyed on `key` in a bag.
size_t TagHeader(const std::string& bag, const std::string& key) {
  const std::string pool = key + '\0';
  for (size_t at = 1024; at + 512 + pool.size() <= bag.size(); at += 512) {
    if (bag.compare(at + 512, pool.size(), pool) == 0) return at;
  }
  ADD_FAILURE() << "no tag on " << key;
  return 0;
}

// Changes the header of the report-date tag (key DTOS(REPT_DT)) of a bag.
void EditDateTag(const std::string& path, const std::function<void(std::string*, size_t)>& edit) {
  std::string bag = ReadFileBytes(path);
  const size_t header = TagHeader(bag, "DTOS(REPT_DT)");
  if (header == 0) return;
  edit(&bag, header);
  ASSERT_TRUE(WriteFileBytes(path, bag));
}

// Damages the first leaf of the report-date tag: its record-number width
// becomes 0, which no leaf can have.
void DamageDateTagLeaf(const std::string& path) {
  std::string bag = ReadFileBytes(path);
  const size_t header = TagHeader(bag, "DTOS(REPT_DT)");
  if (header == 0) return;
  const int key_length = static_cast<int>(Le(bag, header + 12, 2));
  size_t node = Le(bag, header, 4);
  while ((Le(bag, node, 2) & 0x02) == 0) {  // interior: down its first child
    node = Be32(bag, node + 12 + static_cast<size_t>(key_length) + 4);
  }
  bag[node + 20] = 0;
  ASSERT_TRUE(WriteFileBytes(path, bag));
}

// Appends a copy of the last record to a table, as a program that does not
// keep the order bags would: the bags now miss a record.
void AppendWithoutTheBags(const std::string& path) {
  std::string table = ReadFileBytes(path);
  const uint32_t count = Le(table, 4, 4);
  const size_t header_length = Le(table, 8, 2);
  const size_t record_length = Le(table, 10, 2);
  const size_t end = header_length + count * record_length;
  const std::string last = table.substr(end - record_length, record_length);
  table = table.substr(0, end) + last + '\x1A';
  PutLe(&table, 4, count + 1, 4);
  ASSERT_TRUE(WriteFileBytes(path, table));
}

class RefusalTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    demo_.emplace("refusal_demo");
    const std::string cmd = BinDir() + "/dbftool create-demo " + demo_->path() +
                            " --records 400 --seed 11 >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  static void TearDownTestSuite() { demo_.reset(); }
  void TearDown() override { made_.clear(); }

  // A fresh copy of the demo database; returns its folder (world-readable,
  // so that another user can be given it).
  std::string Fresh() {
    const std::string& root = made_.emplace_back("refusal_run").path();
    ::chmod(root.c_str(), 0755);
    const std::string dir = root + "/data";
    fs::copy(demo_->path(), dir, fs::copy_options::recursive);
    return dir;
  }

  static std::string Files(const std::string& dir) {
    std::string all;
    for (const char* f : kPatchFiles) all += ReadFileBytes(dir + "/" + f) + '\0';
    return all;
  }

  // Runs the patch on `dir` with kKeys; `as` (when not empty) is put before
  // the program, to run it as another user.
  Outcome Patch(const std::string& dir, const std::string& as = "") {
    const std::string err = dir + ".err";
    const std::string cmd = as + BinDir() + "/morbhost --data " + dir + " --headless --keys '" +
                            kKeys + "' >/dev/null 2>" + err;
    const int raw = std::system(cmd.c_str());
    Outcome out;
    out.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    out.errors = ReadFileBytes(err);
    return out;
  }

  // What every refusal must show: status 3, one line naming the file and
  // the fault, no call trace, and every file as it was.
  void ExpectRefused(const Outcome& out, const std::string& dir, const std::string& before,
                     const std::string& file, const std::string& fault) {
    EXPECT_EQ(out.status, 3) << out.errors;
    EXPECT_EQ(out.errors.rfind("morbhost: ", 0), 0u) << out.errors;
    EXPECT_EQ(out.errors.find('\n'), out.errors.size() - 1) << "one line:\n" << out.errors;
    EXPECT_NE(out.errors.find(file), std::string::npos) << out.errors;
    EXPECT_NE(out.errors.find(fault), std::string::npos) << out.errors;
    EXPECT_EQ(out.errors.find("Called from"), std::string::npos) << out.errors;
    EXPECT_TRUE(Files(dir) == before) << "a file changed";
    EXPECT_FALSE(fs::exists(dir + "/TRANSACT.JNL"));
  }

  static inline std::optional<testing_support::TempFolder> demo_;
  std::vector<testing_support::TempFolder> made_;
};


TEST_F(RefusalTest, OnSoundFilesTheSameKeysRunTheRangeAndLogIt) {
  const std::string dir = Fresh();
  const std::string before = Files(dir);
  const size_t log_size = ReadFileBytes(dir + "/SYSLOG.DBF").size();
  const Outcome out = Patch(dir);
  EXPECT_EQ(out.status, 0) << out.errors;
  EXPECT_EQ(out.errors, "");
  EXPECT_NE(ReadFileBytes(dir + "/MORBREPT.DBF"), ReadFileBytes(*demo_ / "MORBREPT.DBF"));
  EXPECT_GT(ReadFileBytes(dir + "/SYSLOG.DBF").size(), log_size);

  // A missing log is made, as SYSLOG would make it (its name in the case
  // the runtime gives new tables).
  const std::string fresh = Fresh();
  fs::remove(fresh + "/SYSLOG.DBF");
  EXPECT_EQ(Patch(fresh).status, 0);
  EXPECT_TRUE(fs::exists(fresh + "/SYSLOG.dbf"));
}

TEST_F(RefusalTest, AMissingDamagedOrWronglyDefinedFileIsRefusedBeforeTheForm) {
  struct Case {
    const char* what;
    std::function<void(const std::string& dir)> spoil;
    const char* file;   // named in the message
    const char* fault;  // a piece of the reason
  };
  const Case cases[] = {
      {"report table missing", [](const std::string& d) { fs::remove(d + "/MORBREPT.DBF"); },
       "MORBREPT", "no such file"},
      {"upload table missing", [](const std::string& d) { fs::remove(d + "/MORBUPLD.DBF"); },
       "MORBUPLD", "no such file"},
      {"report bag missing", [](const std::string& d) { fs::remove(d + "/MOR01.CDX"); },
       "MOR01.CDX", "no such file"},
      {"upload bag missing", [](const std::string& d) { fs::remove(d + "/MUP01.CDX"); },
       "MUP01.CDX", "no such file"},
      {"data folder missing", [](const std::string& d) { fs::remove_all(d); }, "data",
       "does not exist"},
      {"upload table not a table",
       [](const std::string& d) { WriteFileBytes(d + "/MORBUPLD.DBF", "not a table at all"); },
       "MORBUPLD", "Restore the file from a backup"},
      {"report bag header damaged",
       [](const std::string& d) {
         std::string bag = ReadFileBytes(d + "/MOR01.CDX");
         bag.replace(0, 16, std::string(16, '\xFF'));
         WriteFileBytes(d + "/MOR01.CDX", bag);
       },
       "MOR01.CDX", "Restore the file from a backup"},
      {"log not a table",
       [](const std::string& d) { WriteFileBytes(d + "/SYSLOG.DBF", "damaged log bytes"); },
       "SYSLOG.DBF", "Restore the file from a backup"},
      {"upload bag copied over the report bag",
       [](const std::string& d) { fs::copy_file(d + "/MUP01.CDX", d + "/MOR01.CDX",
                                                fs::copy_options::overwrite_existing); },
       "MOR01.CDX", "holds 3 orders; the run walks order 5"},
      {"report-date tag descending",
       [](const std::string& d) {
         EditDateTag(d + "/MOR01.CDX", [](std::string* b, size_t h) { PutLe(b, h + 502, 1, 2); });
       },
       "MOR01.CDX", "order 5 (tag REPT_DT) sorts descending"},
      {"report-date tag on another date",
       [](const std::string& d) {
         EditDateTag(d + "/MUP01.CDX",
                     [](std::string* b, size_t h) { b->replace(h + 512, 13, "DTOS(MORB_DW)"); });
       },
       "MUP01.CDX", "order 1 (tag REPT_DT) is on DTOS(MORB_DW), not on the report date"},
      {"report-date tag with a FOR condition",
       [](const std::string& d) {
         EditDateTag(d + "/MOR01.CDX", [](std::string* b, size_t h) {
           (*b)[h + 14] = static_cast<char>((*b)[h + 14] | 0x08);
           PutLe(b, h + 506, 6, 2);
           b->replace(h + 512 + 14, 6, std::string("AGE>5") + '\0');
         });
       },
       "MOR01.CDX", "has the condition FOR AGE>5, which leaves records out"},
      {"report-date tag unique",
       [](const std::string& d) {
         EditDateTag(d + "/MUP01.CDX", [](std::string* b, size_t h) {
           (*b)[h + 14] = static_cast<char>((*b)[h + 14] | 0x01);
         });
       },
       "MUP01.CDX", "is unique"},
      {"report-date tag tree damaged",
       [](const std::string& d) { DamageDateTagLeaf(d + "/MOR01.CDX"); }, "MOR01.CDX",
       "order 5 (tag REPT_DT) is damaged"},
      {"report bag out of date",
       [](const std::string& d) { AppendWithoutTheBags(d + "/MORBREPT.DBF"); }, "MOR01.CDX",
       "holds 400 keys for the 401 records of the table: it is out of date"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = Fresh();
    c.spoil(dir);
    const std::string before = Files(dir);
    ExpectRefused(Patch(dir), dir, before, c.file, c.fault);
  }
}

TEST_F(RefusalTest, AFileLockedByAnotherProgramIsRefused) {
  // Held as another program holds a file it has open exclusively.
  for (const char* file : {"MORBUPLD.DBF", "MUP01.CDX", "SYSLOG.DBF"}) {
    SCOPED_TRACE(file);
    const std::string dir = Fresh();
    const std::string before = Files(dir);
    const int fd = ::open((dir + "/" + file).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
    const Outcome out = Patch(dir);
    ::close(fd);
    ExpectRefused(out, dir, before, file, "another program");
  }
}

TEST_F(RefusalTest, AFileOrFolderThatCannotBeWrittenIsRefused) {
  // Permissions do not stop root: as root the program runs as nobody.
  std::string as;
  if (::geteuid() == 0) {
    if (std::system("command -v setpriv >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "running as root without setpriv to drop to another user";
    }
    as = "setpriv --reuid=" + std::to_string(kNobody) + " --regid=" + std::to_string(kNobody) +
         " --clear-groups ";
  }
  struct Case {
    const char* path;  // relative to the data folder; "." for the folder
    const char* file;
    const char* fault;
  };
  const Case cases[] = {
      {"MORBREPT.DBF", "MORBREPT", "Permission denied"},
      {"MUP01.CDX", "MUP01", "Permission denied"},
      {"SYSLOG.DBF", "SYSLOG", "Permission denied"},
      {".", "data", "does not let files be created"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string dir = Fresh();
    if (!as.empty()) {
      for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        ASSERT_EQ(::chown(entry.path().c_str(), kNobody, kNobody), 0);
      }
      ASSERT_EQ(::chown(dir.c_str(), kNobody, kNobody), 0);
    }
    const std::string target = dir + "/" + c.path;
    ASSERT_EQ(::chmod(target.c_str(), std::string(c.path) == "." ? 0555 : 0444), 0);
    const std::string before = Files(dir);
    ExpectRefused(Patch(dir, as), dir, before, c.file, c.fault);
    ::chmod(target.c_str(), 0755);
  }
}

}  // namespace
