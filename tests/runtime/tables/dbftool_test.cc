// dbftool end to end: check notices a table changed behind its bag and
// says where, reindex repairs it, dump prints every record, check finds
// each kind of damage to a table or bag, a full disk during reindex or
// create-demo leaves the old files as they were, and usage errors and bad
// files give exit status 2 with a message.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "runtime/api/value.h"
#include "runtime/tables/dbf_field.h"
#include "runtime/tables/dbf_table.h"
#include "runtime/tables/file.h"
#include "runtime/tables/index_bag.h"
#include "tests/testing/command.h"
#include "tests/testing/table_builder.h"
#include "tests/testing/temp_folder.h"

namespace rt::tables {
namespace {

struct Result {
  int status;
  std::string out;
};

// Runs dbftool with `args`; its output and errors as they come.  With `file_limit_kb` >= 0 it runs with a file
// size limit, so that a write past that many KiB fails as on a full disk
// (the signal the limit raises is ignored, so the write fails with EFBIG).
Result Tool(const std::string& args, int file_limit_kb = -1) {
  const char* bin = std::getenv("MORB_BIN_DIR");
  std::string cmd = std::string(bin ? bin : "./bin") + "/dbftool " + args;
  if (file_limit_kb >= 0) {
    cmd = "bash -c \"trap '' XFSZ; ulimit -f " + std::to_string(file_limit_kb) + "; exec " + cmd +
          "\"";
  }
  // Errors go to the same pipe: a file would be held to the size limit too.
  const testing_support::CommandResult r = testing_support::RunCommand(cmd + " 2>&1");
  return Result{r.status, r.out};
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
  const testing_support::TempFolder folder("dbftool");
  const std::string& dir = folder.path();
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
  const testing_support::TempFolder folder("dbftoolfull");
  const std::string& dir = folder.path();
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
  const testing_support::TempFolder folder("dbftoolfull");
  const std::string& dir = folder.path();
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
    Result r = Tool("create-demo " + dir + " --records " + std::to_string(c.records) +
                        " --seed 5 --force",
                    c.limit_kb);
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find(dir + "/" + c.file + ": its new version could not be written"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("File too large"), std::string::npos) << r.out;
    EXPECT_TRUE(FilesIn(dir) == before) << "the folder changed";
  }

  Result r = Tool("create-demo " + dir + " --records 4 --seed 5 --force");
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

// create-demo over a folder that holds any one file of a database, in any
// letter case, refuses with status 2, names the folder and --force, and
// leaves every file as it was.  With --force the database is replaced, and
// an old file in another letter case does not stay beside its new one.
TEST(DbftoolTest, CreateDemoReplacesADatabaseOnlyWithForce) {
  const testing_support::TempFolder folder("dbftooldemo");
  const std::string& dir = folder.path();
  ASSERT_EQ(Tool("create-demo " + dir + " --records 50 --seed 2").status, 0);
  const auto before = FilesIn(dir);
  Result r = Tool("create-demo " + dir + " --records 60 --seed 3");
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_NE(r.out.find(dir + " already holds a database"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Add --force"), std::string::npos) << r.out;
  EXPECT_TRUE(FilesIn(dir) == before) << "the folder changed";

  r = Tool("create-demo " + dir + " --records 60 --seed 3 --force");
  ASSERT_EQ(r.status, 0) << r.out;
  const auto after = FilesIn(dir);
  ASSERT_EQ(after.size(), 5u);
  EXPECT_NE(after.at("MORBREPT.DBF"), before.at("MORBREPT.DBF"));
  EXPECT_NE(after.at("MUP01.CDX"), before.at("MUP01.CDX"));
  r = Tool("check " + dir + "/MORBREPT.DBF " + dir + "/MOR01.CDX");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("tag CASE_ID    ok (60 entries)"), std::string::npos) << r.out;

  for (const char* name : {"MORBREPT.DBF", "mor01.cdx", "MorbUpld.Dbf", "MUP01.cdx", "syslog.dbf"}) {
    SCOPED_TRACE(name);
    const testing_support::TempFolder one_folder("dbftoolone");
    const std::string& one = one_folder.path();
    testing_support::WriteFileBytes(one + "/" + name, "someone's data");
    testing_support::WriteFileBytes(one + "/NOTES.TXT", "not part of a database");
    const auto held = FilesIn(one);
    r = Tool("create-demo " + one + " --records 5");
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find(one + " already holds a database (" + name + ")"), std::string::npos)
        << r.out;
    EXPECT_TRUE(FilesIn(one) == held) << "the folder changed";

    r = Tool("create-demo " + one + " --records 5 --force");
    ASSERT_EQ(r.status, 0) << r.out;
    const auto replaced = FilesIn(one);
    EXPECT_EQ(replaced.size(), 6u);
    EXPECT_EQ(replaced.count("NOTES.TXT"), 1u);
    for (const auto& [file, bytes] : replaced) EXPECT_NE(bytes, "someone's data") << file;
  }
}

// T.DBF with a C10 field NAME in shuffled order, and T.CDX with two tags on
// it, AAA (NAME) and AAB (UPPER(NAME)), each several leaves long.
constexpr int kRows = 600;

std::string NameOf(int row) {
  char name[16];
  std::snprintf(name, sizeof name, "K%04d     ", (row * 37) % kRows);
  return name;
}

void MakeNamedTable(const std::string& dir) {
  testing_support::TableSpec spec;
  spec.fields = {{"NAME", 'C', 10}};
  for (int r = 0; r < kRows; ++r) spec.rows.push_back({NameOf(r)});
  ASSERT_TRUE(testing_support::WriteFileBytes(dir + "/T.DBF", testing_support::BuildTable(spec)));
  OpenOptions o;
  o.create = true;
  std::unique_ptr<File> f;
  ASSERT_TRUE(OpenPosixFile(dir + "/T.CDX", o, &f).ok());
  std::unique_ptr<IndexBag> bag;
  ASSERT_TRUE(IndexBag::Create(std::move(f), &bag).ok());
  std::vector<IndexEntry> entries;
  for (int r = 0; r < kRows; ++r) entries.push_back({NameOf(r), static_cast<uint32_t>(r + 1)});
  for (const auto& [name, key] : {std::pair{"AAA", "NAME"}, std::pair{"AAB", "UPPER(NAME)"}}) {
    TagSpec tag;
    tag.name = name;
    tag.key_expression = key;
    tag.key_length = 10;
    ASSERT_TRUE(bag->AddTag(tag, entries).ok());
  }
  ASSERT_TRUE(bag->Close().ok());
}

uint32_t Le32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

void PutLe32(std::string* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The offset of the first non-root leaf of the bag (the first of tag AAA,
// which was built first) that has a right sibling.
size_t FirstChainedLeaf(const std::string& bag) {
  for (size_t at = 1024; at + 512 <= bag.size(); at += 512) {
    const unsigned attributes = static_cast<unsigned char>(bag[at]) | (static_cast<unsigned char>(bag[at + 1]) << 8);
    if (attributes == 2 && Le32(bag, at + 4) == 0xFFFFFFFFu && Le32(bag, at + 8) != 0xFFFFFFFFu) {
      return at;
    }
  }
  return 0;
}

TEST(DbftoolTest, CheckFindsEveryKindOfDamage) {
  struct Case {
    const char* name;
    // Damages the table's bytes, the bag's bytes, or the files of `dir`.
    std::function<void(std::string* table, std::string* bag)> bytes;
    std::function<void(const std::string& dir)> files;
    int status;
    std::vector<const char*> says;
  };
  const size_t record = 11;
  const Case cases[] = {
      {"sound", nullptr, nullptr, 0,
       {"table T.DBF ok (600 records)", "bag T.CDX directory ok (2 tags)",
        "tag AAA        ok (600 entries)", "tag AAB        ok (600 entries)"}},
      {"header counts fewer records than the file holds",
       [](std::string* t, std::string*) { PutLe32(t, 4, kRows - 1); }, nullptr, 1,
       {"table T.DBF BAD: the header counts 599 records but the file holds 600",
        "tag AAA        BAD: "}},
      {"file cut short of the header's count",
       [&](std::string* t, std::string*) { t->resize(t->size() - 1 - record); }, nullptr, 1,
       {"table T.DBF BAD: the header counts 600 records but the file holds only 599"}},
      {"directory names a tag twice",
       [](std::string*, std::string* b) {
         // The directory's root leaf keeps its keys from the node's end
         // backwards: "AAA" last, then the one byte "B" that AAB does not
         // share with it.
         const size_t leaf = Le32(*b, 0);
         ASSERT_EQ(b->substr(leaf + 508, 4), "BAAA");
         (*b)[leaf + 508] = 'A';
       },
       nullptr, 1, {"bag T.CDX directory BAD: ", "lists the name AAA twice"}},
      {"directory leaf with a stray sibling link",
       [](std::string*, std::string* b) { PutLe32(b, Le32(*b, 0) + 4, b->size() - 512); }, nullptr, 1,
       {"bag T.CDX directory BAD: ", "sibling", "tag AAA        ok"}},
      {"leaf chain cut in a tag",
       [](std::string*, std::string* b) {
         const size_t leaf = FirstChainedLeaf(*b);
         ASSERT_NE(leaf, 0u);
         PutLe32(b, leaf + 8, 0xFFFFFFFFu);
       },
       nullptr, 1, {"tag AAA        BAD: ", "sibling", "tag AAB        ok"}},
      {"a record listed twice in a tag",
       nullptr,
       [](const std::string& dir) {
         std::unique_ptr<File> f;
         ASSERT_TRUE(OpenPosixFile(dir + "/T.CDX", OpenOptions(), &f).ok());
         std::unique_ptr<IndexBag> bag;
         ASSERT_TRUE(IndexBag::Open(std::move(f), false, &bag).ok());
         ASSERT_TRUE(bag->Insert(1, "K9999     ", 5).ok());
         ASSERT_TRUE(bag->Close().ok());
       },
       1, {"tag AAA        ok", "tag AAB        BAD: entry 601 (key 'K9999     ', record 5) is extra"}},
      {"bag too damaged to open",
       [](std::string*, std::string* b) { PutLe32(b, 0, 0x7FFFFE00u); }, nullptr, 2, {"T.CDX"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testing_support::TempFolder folder("dbftoolcheck");
    const std::string& dir = folder.path();
    MakeNamedTable(dir);
    if (c.bytes) {
      std::string table = testing_support::ReadFileBytes(dir + "/T.DBF");
      std::string bag = testing_support::ReadFileBytes(dir + "/T.CDX");
      c.bytes(&table, &bag);
      ASSERT_TRUE(testing_support::WriteFileBytes(dir + "/T.DBF", table));
      ASSERT_TRUE(testing_support::WriteFileBytes(dir + "/T.CDX", bag));
    }
    if (c.files) c.files(dir);
    if (HasFatalFailure()) return;
    const Result r = Tool("check " + dir + "/T.DBF " + dir + "/T.CDX");
    EXPECT_EQ(r.status, c.status) << r.out;
    for (const char* says : c.says) EXPECT_NE(r.out.find(says), std::string::npos) << says << "\n" << r.out;
  }
}

TEST(DbftoolTest, UsageAndBadFiles) {
  struct Case {
    std::string args;
    int status;
    const char* says;
  };
  const testing_support::TempFolder folder("dbftoolbad");
  const std::string& dir = folder.path();
  testing_support::WriteFileBytes(dir + "/junk.dbf", "not a table at all, just text");
  const Case cases[] = {
      {"--help", 0, "usage: dbftool COMMAND"},
      {"check --help", 0, "usage: dbftool check TABLE [BAG]"},
      {"create-demo --help", 0, "--records N"},
      {"create-demo --help", 0, "unless --force is given"},
      {"dump --help", 0, "--csv"},
      {"dump --help", 0, "--raw   text as stored"},
      {"reindex --help", 0, "usage: dbftool reindex"},
      {"", 2, "usage: dbftool COMMAND"},
      {"frobnicate", 2, "unknown command"},
      {"check one two three", 2, "usage: dbftool check"},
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
