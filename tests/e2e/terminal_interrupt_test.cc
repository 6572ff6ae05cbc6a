// Stopping the patch with a signal in a real terminal: morbhost runs a full
// range on a demo database large enough for the run to take a while; Ctrl+C
// (typed into the pane) or a signal sent to its process stops it.  The
// program gives the terminal back, says on the shell what happened, exits
// with 128 + the signal number, and leaves every table and bag byte for
// byte as before, with no journal behind.  Skipped when tmux is missing.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "tests/e2e/tmux_shell.h"
#include "tests/testing/patch_files.h"
#include "tests/testing/table_builder.h"

namespace {

namespace fs = std::filesystem;

using testing_support::kPatchFiles;

// Reports in the demo database: a full range takes about a second to run.
constexpr int kRecords = 150000;

class TerminalInterruptTest : public e2e::TmuxShellTest {
 protected:
  // The demo database every case starts from, made once.
  const std::string& Template() {
    if (template_.empty()) {
      template_ = dir_ + "/demo";
      const std::string make = bin_ + "/dbftool create-demo " + template_ + " --records " +
                               std::to_string(kRecords) + " --seed 5 >/dev/null 2>&1";
      EXPECT_EQ(std::system(make.c_str()), 0) << make;
    }
    return template_;
  }

  static std::string Files(const std::string& data) {
    std::string all;
    for (const char* f : kPatchFiles) {
      all += testing_support::ReadFileBytes(data + "/" + f) + '\0';
    }
    return all;
  }

  // The dbftool checks of both bags that fail; empty when every bag agrees
  // with its table.
  std::string FailedBagChecks(const std::string& data) {
    std::string failed;
    for (auto [table, bag] : {std::pair{"MORBREPT.DBF", "MOR01.CDX"},
                              std::pair{"MORBUPLD.DBF", "MUP01.CDX"}}) {
      const std::string check =
          bin_ + "/dbftool check " + data + "/" + table + " " + data + "/" + bag;
      if (std::system((check + " >/dev/null 2>&1").c_str()) != 0) failed += check + "\n";
    }
    return failed;
  }

  // A script that runs morbhost in the foreground, writes its process id to
  // `pid_file` and reports its exit status.  The script's own shell lets
  // Ctrl+C pass (morbhost still gets it), so it lives to report.
  static std::string RunScript(const std::string& morbhost, const std::string& data,
                               const std::string& pid_file) {
    return "trap : INT\n"
           "sh -c 'echo $$ > \"" + pid_file + "\"; exec \"" + morbhost + "\" --data \"" +
           data + "\"'\n"
           "echo \"morbhost exited $?\"\n";
  }

  std::string template_;
};

TEST_F(TerminalInterruptTest, ASignalStopsTheRunAndLeavesTheTablesAsTheyWere) {
  struct Case {
    const char* what;
    int sig;
    bool in_run;  // false: at the form, before any change
    const char* message;
  };
  const Case cases[] = {
      {"Ctrl+C during the run", SIGINT, true,
       "morbhost: interrupted (SIGINT): the range was not changed; the tables are as they "
       "were before it\n"},
      {"SIGHUP during the run", SIGHUP, true,
       "morbhost: interrupted (SIGHUP): the range was not changed; the tables are as they "
       "were before it\n"},
      {"SIGTERM at the form", SIGTERM, false, "morbhost: interrupted (SIGTERM)\n"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const std::string work = dir_ + "/case" + std::to_string(i);
    const std::string data = work + "/data";
    fs::create_directories(work);
    fs::copy(Template(), data, fs::copy_options::recursive);
    const std::string before = Files(data);
    ASSERT_GT(before.size(), 1000000u);
    std::ofstream(work + "/run.sh") << RunScript(bin_ + "/morbhost", data, work + "/pid");

    ASSERT_TRUE(StartShell()) << Pane();
    Type("sh " + work + "/run.sh");
    ASSERT_TRUE(WaitForText("MAKE A BACKUP COPY")) << Pane();
    Send("Enter");
    ASSERT_TRUE(WaitForText("Beginning Report Date:")) << Pane();
    if (c.in_run) {
      Send("-l 0101200012312025");
      // The full end date shows only once its last key is taken, and the
      // run starts right after it: from here on changes are pending until
      // the count box is closed, which this test never does.
      ASSERT_TRUE(WaitForText("12/31/2025")) << Pane();
    }
    if (c.sig == SIGINT) {
      Send("C-c");
    } else {
      const int pid = std::atoi(testing_support::ReadFileBytes(work + "/pid").c_str());
      ASSERT_GT(pid, 1);
      ASSERT_EQ(::kill(pid, c.sig), 0);
    }

    ASSERT_TRUE(WaitForText("morbhost exited")) << Pane();
    const std::string after = Pane(/*joined=*/true);
    EXPECT_NE(after.find(c.message), std::string::npos) << after;
    EXPECT_NE(after.find("morbhost exited " + std::to_string(128 + c.sig)), std::string::npos)
        << after;
    EXPECT_FALSE(AlternateScreen());
    EXPECT_EQ(after.find("Report Date:"), std::string::npos) << after;
    EXPECT_TRUE(Files(data) == before) << "the tables changed";
    EXPECT_FALSE(fs::exists(data + "/TRANSACT.JNL"));
    EXPECT_EQ(FailedBagChecks(data), "");
    EndShell();
  }
}

}  // namespace
