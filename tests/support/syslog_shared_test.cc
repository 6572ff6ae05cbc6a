// SYSLOG.DBF shared by several programs: appends from two programs at once
// lose nothing, an append after another program's (while the log stayed
// open here) goes after it, and a log whose header counts fewer records
// than the file holds is reported and left as it is.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/api/tables.h"
#include "tests/support/support_library.h"
#include "tests/testing/libraries.h"
#include "tests/testing/table_builder.h"
#include "tests/testing/temp_folder.h"

extern char** environ;

namespace {

struct Outcome {
  int status = -1;
  std::string output;  // standard output and error
};

// Starts `argv` with its output going to `log`; returns the process id.
pid_t Start(const std::vector<std::string>& args, const std::string& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

Outcome Finish(pid_t pid, const std::string& log) {
  Outcome o;
  int st = 0;
  if (pid > 0 && waitpid(pid, &st, 0) == pid && WIFEXITED(st)) o.status = WEXITSTATUS(st);
  o.output = testing_support::ReadFileBytes(log);
  return o;
}

std::string Morbhost() { return testing_support::BinDir() + "/morbhost"; }

// Runs one program to its end.
Outcome RunToEnd(const std::vector<std::string>& args, const std::string& dir) {
  const std::string log = dir + "/run.out";
  return Finish(Start(args, log), log);
}

// An expression that writes `count` log entries, "<prefix>1" ... "<prefix>N".
std::string Entries(const std::string& prefix, int count) {
  return "AEVAL(ARRAY(" + std::to_string(count) + "), {|x, i| SYSLOG(\"" + prefix +
         "\" + LTRIM(STR(i)))})";
}

// The MESSAGE of every record of the log, read back with dbftool dump.
// Fails the test when dbftool does not read the table cleanly.
std::vector<std::string> Messages(const std::string& dir, const std::string& log_file) {
  const Outcome dump =
      RunToEnd({testing_support::BinDir() + "/dbftool", "dump", dir + "/" + log_file, "--csv"}, dir);
  EXPECT_EQ(dump.status, 0) << dump.output;
  std::vector<std::string> messages;
  std::istringstream lines(dump.output);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line.rfind("RECNO,DELETED,LOG_DATE,LOG_TIME,PROGRAM,STAMP,MESSAGE,", 0), 0u) << line;
  while (std::getline(lines, line)) {
    std::vector<std::string> cells;
    std::istringstream cell(line);
    for (std::string c; std::getline(cell, c, ',');) cells.push_back(c);
    messages.push_back(cells.size() > 6 ? cells[6] : "");
  }
  return messages;
}

TEST(SharedLog, TwoProgramsAppendingAtOnceLoseNothing) {
  const testing_support::TempFolder folder("syslog_two");
  const std::string& dir = folder.path();
  ASSERT_EQ(RunToEnd({Morbhost(), "--headless", "--data", dir, "--eval", "SYSLOG(\"first\")"}, dir).status, 0);
  constexpr int kEach = 150;
  const pid_t a = Start({Morbhost(), "--headless", "--data", dir, "--eval", Entries("A", kEach)},
                        dir + "/a.out");
  const pid_t b = Start({Morbhost(), "--headless", "--data", dir, "--eval", Entries("B", kEach)},
                        dir + "/b.out");
  const Outcome ra = Finish(a, dir + "/a.out"), rb = Finish(b, dir + "/b.out");
  ASSERT_EQ(ra.status, 0) << ra.output;
  ASSERT_EQ(rb.status, 0) << rb.output;

  // The header counts every record the file holds.
  const Outcome check =
      RunToEnd({testing_support::BinDir() + "/dbftool", "check", dir + "/SYSLOG.dbf"}, dir);
  EXPECT_EQ(check.status, 0) << check.output;
  const std::vector<std::string> messages = Messages(dir, "SYSLOG.dbf");
  ASSERT_EQ(messages.size(), 2u * kEach + 1);
  std::map<std::string, int> seen;
  for (const std::string& m : messages) {
    EXPECT_FALSE(m.empty()) << "a blank entry";
    ++seen[m];
  }
  EXPECT_EQ(seen["first"], 1);
  for (const char* prefix : {"A", "B"}) {
    for (int i = 1; i <= kEach; ++i) {
      EXPECT_EQ(seen[prefix + std::to_string(i)], 1) << prefix << i;
    }
  }
}

class SharedLogHeldOpen : public testing::Test {
 protected:
  static void SetUpTestSuite() { support_test::LoadSupportLibrary(); }
  void TearDown() override { rt::Call("DBCLOSEALL"); }
};

// The log stays open here while another program appends to it: the entry
// written here afterwards goes after the other program's, not over it.
TEST_F(SharedLogHeldOpen, AppendAfterAnotherProgramsEntryKeepsIt) {
  const testing_support::TempFolder folder("syslog_held");
  const std::string& dir = folder.path();
  ASSERT_EQ(RunToEnd({Morbhost(), "--headless", "--data", dir, "--eval", Entries("old", 2)}, dir).status, 0);
  rt::tables::SetDataDirectory(dir);
  ASSERT_EQ(support_test::ErrorOf([&] {
              rt::Call("DBUSEAREA", {true, rt::Value(), "SYSLOG", "SYSLOG", true, false});
              rt::Call("SYSLOG", {"here1"});
            }),
            "");
  const Outcome other =
      RunToEnd({Morbhost(), "--headless", "--data", dir, "--eval", "SYSLOG(\"other\")"}, dir);
  ASSERT_EQ(other.status, 0) << other.output;
  ASSERT_EQ(support_test::ErrorOf([&] {
              rt::Call("SYSLOG", {"here2"});
              rt::Call("DBCLOSEALL");
            }),
            "");
  EXPECT_EQ(Messages(dir, "SYSLOG.dbf"),
            (std::vector<std::string>{"old1", "old2", "here1", "other", "here2"}));
}

// A log whose header counts fewer records than the file holds (a program
// stopped in the middle of an append, or another writer's fault): the entry
// is refused with an error naming the file, and the file is left as it was.
TEST(SharedLog, ShortRecordCountIsReportedAndNotWrittenOver) {
  const testing_support::TempFolder folder("syslog_short");
  const std::string& dir = folder.path();
  testing_support::TableSpec spec;
  spec.fields = {{"LOG_DATE", 'D', 8}, {"MESSAGE", 'C', 60}};
  spec.rows = {{"20260101", "one"}, {"20260102", "two"}, {"20260103", "three"}};
  spec.header_count = 2;
  const std::string path = dir + "/SYSLOG.DBF";
  const std::string bytes = testing_support::BuildTable(spec);
  ASSERT_TRUE(testing_support::WriteFileBytes(path, bytes));

  const Outcome r =
      RunToEnd({Morbhost(), "--headless", "--data", dir, "--eval", "SYSLOG(\"new\")"}, dir);
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find(path), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("counts 2 records but the file holds 3"), std::string::npos) << r.output;
  EXPECT_EQ(testing_support::ReadFileBytes(path), bytes);
  EXPECT_FALSE(std::filesystem::exists(dir + "/TRANSACT.JNL"));
}

}  // namespace
