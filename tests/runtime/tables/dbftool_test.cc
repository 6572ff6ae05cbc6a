// dbftool end to end: check notices a table changed behind its bag and
// says where, reindex repairs it, dump prints every record, a full disk
// during reindex or create-demo leaves the old files as they were, and
// usage errors and bad files give exit status 2 with a message.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "gtest/gtest.h"
#include "runtime/api/value.h"
#include "runtime/tables/dbf_field.h"
#include "runtime/tables/dbf_table.h"
#include "runtime/tables/file.h"
#include "tests/testing/table_builder.h"

namespace rt::tables {
namespace {

struct Result {
  int status;
  std::string out;
};

// Runs dbftool with `args`.  With `file_limit_kb` >= 0 it runs with a file
// size limit, so that a write past that many KiB fails as on a full disk
// (the signal the limit raises is ignored, so the write fails with EFBIG).
Result Tool(const std::string& args, int file_limit_kb = -1) {
  const char* bin = std::getenv("MORB_BIN_DIR");
  std::string cmd = std::string(bin ? bin : "./bin") + "/dbftool " + args;
  if (file_limit_kb >= 0) {
    cmd = "bash -c \"trap '' XFSZ; ulimit -f " + std::to_string(file_limit_kb) + "; exec " + cmd +
          "\"";
  }
  cmd += " 2>&1";
  Result r{-1, ""};
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// Changes MMWR_YEAR of record `recno` without going through a work area,
// so the bag no longer agrees with the table.
void ChangeBehindTheBag(const std::string& path, uint32_t recno) {
  std::unique_ptr<File> f;
  ASSERT_TRUE(OpenPosixFile(path, OpenOptions(), &f).ok());
  std::unique_ptr<DbfTable> t;
  ASSERT_TRUE(DbfTable::Open(std::move(f), false, &t).ok());
  std::string rec(t->record_length(), ' ');
  ASSERT_TRUE(t->ReadRecord(recno, rec.data()).ok());
  std::string error;
  ASSERT_TRUE(EncodeField(t->fields()[static_cast<size_t>(t->FieldIndex("MMWR_YEAR"))],
                          Value("1901"), rec.data(), &error));
  ASSERT_TRUE(t->WriteRecord(recno, rec.data()).ok());
  ASSERT_TRUE(t->Sync().ok());
}

TEST(DbftoolTest, CheckFindsDisagreementAndReindexRepairsIt) {
  std::string dir = testing_support::MakeTempDir("dbftool");
  Result r = Tool("create-demo " + dir + " --records 300 --seed 9");
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string table = dir + "/MORBREPT.DBF", bag = dir + "/MOR01.CDX";
  r = Tool("check " + table + " " + bag);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("tag REPT_DT    ok (300 entries)"), std::string::npos) << r.out;

  ChangeBehindTheBag(table, 17);
  r = Tool("check " + table + " " + bag);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("tag MMWR       BAD"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("'1901"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("tag CASE_ID    ok"), std::string::npos) << r.out;

  r = Tool("reindex " + table + " " + bag);
  EXPECT_EQ(r.status, 0) << r.out;
  r = Tool("check " + table + " " + bag);
  EXPECT_EQ(r.status, 0) << r.out;

  r = Tool("dump " + table + " --bag " + bag + " --order MMWR --csv");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.rfind("RECNO,DELETED,CASE_ID,", 0), 0u);
  size_t lines = 0;
  for (char c : r.out) lines += c == '\n';
  EXPECT_EQ(lines, 301u);
  EXPECT_NE(r.out.find("\n17,,C000000017,"), std::string::npos);
}

// Every file in `dir`, by name, with its bytes.
std::map<std::string, std::string> FilesIn(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    files[e.path().filename().string()] = testing_support::ReadFileBytes(e.path().string());
  }
  return files;
}

// A full disk at different points of a reindex (the journal, the first
// pages of the new bag, its middle) fails with a message naming the bag and
// leaves the folder exactly as it was: the old bag, now stale, still fails
// its check.  With room, the rebuilt bag passes.
TEST(DbftoolTest, ReindexOnAFullDiskLeavesTheOldBag) {
  std::string dir = testing_support::MakeTempDir("dbftoolfull");
  ASSERT_EQ(Tool("create-demo " + dir + " --records 300 --seed 9").status, 0);
  const std::string table = dir + "/MORBREPT.DBF", bag = dir + "/MOR01.CDX";
  ChangeBehindTheBag(table, 17);
  const auto before = FilesIn(dir);
  ASSERT_GT(before.at("MOR01.CDX").size(), 12u * 1024);  // the limits below fall inside it
  for (int limit_kb : {0, 1, 4, 12}) {
    SCOPED_TRACE("limit " + std::to_string(limit_kb) + " KiB");
    Result r = Tool("reindex " + table + " " + bag, limit_kb);
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find(bag + ": its new version could not be written"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("File too large"), std::string::npos) << r.out;
    EXPECT_TRUE(FilesIn(dir) == before) << "the folder changed";
  }
  EXPECT_EQ(Tool("check " + table + " " + bag).status, 1);

  Result r = Tool("reindex " + table + " " + bag);
  EXPECT_EQ(r.status, 0) << r.out;
  r = Tool("check " + table + " " + bag);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("tag MMWR       ok (300 entries)"), std::string::npos) << r.out;
  auto after = FilesIn(dir);
  EXPECT_EQ(after.size(), before.size());
  EXPECT_NE(after.at("MOR01.CDX"), before.at("MOR01.CDX"));
}

// A full disk while create-demo replaces a database: in the first table
// (its header, its records) or in the first bag, after every table is
// written.  The message names the file that could not be written and no
// file of the old database changes; nothing new stays behind.
TEST(DbftoolTest, CreateDemoOnAFullDiskLeavesTheOldFiles) {
  std::string dir = testing_support::MakeTempDir("dbftoolfull");
  ASSERT_EQ(Tool("create-demo " + dir + " --records 300 --seed 9").status, 0);
  const auto before = FilesIn(dir);
  ASSERT_EQ(before.size(), 5u);
  struct Case {
    int limit_kb;
    int records;       // with 4 records every table is smaller than the bags
    const char* file;  // the one the message names
  };
  const Case cases[] = {
      {0, 300, "MORBREPT.DBF"},
      {20, 300, "MORBREPT.DBF"},
      {3, 4, "MOR01.CDX"},
      {6, 4, "MOR01.CDX"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("limit " + std::to_string(c.limit_kb) + " KiB, " + std::to_string(c.records) +
                 " records");
    Result r = Tool("create-demo " + dir + " --records " + std::to_string(c.records) + " --seed 5",
                    c.limit_kb);
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find(dir + "/" + c.file + ": its new version could not be written"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("File too large"), std::string::npos) << r.out;
    EXPECT_TRUE(FilesIn(dir) == before) << "the folder changed";
  }

  Result r = Tool("create-demo " + dir + " --records 4 --seed 5");
  ASSERT_EQ(r.status, 0) << r.out;
  auto after = FilesIn(dir);
  ASSERT_EQ(after.size(), 5u);
  for (const auto& [name, bytes] : after) {
    // An empty SYSLOG.DBF made on the same day is the same file.
    if (name != "SYSLOG.DBF") {
      EXPECT_NE(bytes, before.at(name)) << name;
    }
  }
  r = Tool("check " + dir + "/MORBREPT.DBF " + dir + "/MOR01.CDX");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("tag CASE_ID    ok (4 entries)"), std::string::npos) << r.out;
}

TEST(DbftoolTest, UsageAndBadFiles) {
  struct Case {
    std::string args;
    int status;
    const char* says;
  };
  std::string dir = testing_support::MakeTempDir("dbftoolbad");
  testing_support::WriteFileBytes(dir + "/junk.dbf", "not a table at all, just text");
  const Case cases[] = {
      {"--help", 0, "usage: dbftool COMMAND"},
      {"check --help", 0, "usage: dbftool check TABLE BAG"},
      {"create-demo --help", 0, "--records N"},
      {"dump --help", 0, "--csv"},
      {"reindex --help", 0, "usage: dbftool reindex"},
      {"", 2, "usage: dbftool COMMAND"},
      {"frobnicate", 2, "unknown command"},
      {"check onlyone", 2, "usage: dbftool check"},
      {"create-demo " + dir + "/x --records lots", 2, "bad value for --records"},
      {"dump " + dir + "/missing.dbf", 2, "missing.dbf"},
      {"dump " + dir + "/junk.dbf", 2, "junk.dbf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Result r = Tool(c.args);
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
  }
  EXPECT_EQ(testing_support::ReadFileBytes(dir + "/junk.dbf"), "not a table at all, just text");
}

}  // namespace
}  // namespace rt::tables
