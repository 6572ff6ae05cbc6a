// The patch in a real terminal: morbhost runs on a small demo database in a
// tmux pane, a range is typed key by key, the count is read off the pane and
// compared with the records an independent reader (python3-dbfread) finds in
// the range; Esc leaves, the program exits 0 and the shell is back on the
// normal screen.  Skipped when tmux or python3-dbfread is missing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <regex>
#include <string>

#include "tests/e2e/tmux_shell.h"

namespace {

using e2e::kPrompt;
using e2e::Shell;
using e2e::Trim;

constexpr const char* kPython = "/usr/bin/python3";

class TerminalPatchTest : public e2e::TmuxShellTest {
 protected:
  void SetUp() override {
    e2e::TmuxShellTest::SetUp();
    if (IsSkipped()) return;
    if (std::system((std::string(kPython) + " -c 'import dbfread' 2>/dev/null").c_str()) != 0) {
      GTEST_SKIP() << "python3-dbfread is not installed for " << kPython;
    }
    reader_ = e2e::EnvOr("MORB_SOURCE_DIR", ".") + "/tests/e2e/read_tables.py";
  }

  // The independent reader's first output line (the count), and the rest
  // (problems found) in `problems`.
  std::string ReadTables(const std::string& args, std::string* problems = nullptr) {
    std::string out = Shell(std::string(kPython) + " " + reader_ + " " + dir_ + "/data " + args);
    const size_t eol = out.find('\n');
    if (problems != nullptr) *problems = eol == std::string::npos ? "" : Trim(out.substr(eol + 1));
    return out.substr(0, eol);
  }

  std::string reader_;
};

TEST_F(TerminalPatchTest, RangeTypedInTheTerminalRecalculatesAndExitsCleanly) {
  ASSERT_EQ(std::system((bin_ + "/dbftool create-demo " + dir_ +
                         "/data --records 600 --seed 3 >/dev/null 2>&1").c_str()),
            0);
  const std::string expected = ReadTables("2010-03-01 2014-06-30");
  ASSERT_FALSE(expected.empty());
  ASSERT_NE(expected, "0") << "the range must hold records for the test to mean anything";

  // A plain shell in an 80x25 pane; the program is started from it as a user
  // would, and the shell reports its exit status.
  const std::string script = dir_ + "/run.sh";
  std::ofstream(script) << "'" << bin_ << "/morbhost' --data '" << dir_ << "/data'\n"
                        << "echo \"morbhost exited $?\"\n";
  ASSERT_TRUE(StartShell()) << Pane();
  Type("sh " + script);

  ASSERT_TRUE(WaitForText("MAKE A BACKUP COPY")) << Pane();
  EXPECT_TRUE(AlternateScreen());
  Send("Space");  // any key goes on
  ASSERT_TRUE(WaitForText("Beginning Report Date:")) << Pane();
  // The two dates, one key at a time; each field moves on when it is full.
  for (char c : std::string("0301201006302014")) Send(std::string(1, c));

  ASSERT_TRUE(WaitForText("Number re-calculated:")) << Pane();
  std::smatch m;
  const std::string pane = Pane();
  ASSERT_TRUE(std::regex_search(pane, m, std::regex("Number re-calculated: (\\d+)"))) << pane;
  EXPECT_EQ(m[1].str(), expected) << pane;

  Send("Enter");  // leaves the count box; the form asks again
  ASSERT_TRUE(WaitForText("Number re-calculated:", false)) << Pane();
  ASSERT_TRUE(WaitForText("Beginning Report Date:")) << Pane();
  Send("Escape");

  ASSERT_TRUE(WaitForText("morbhost exited")) << Pane();
  const std::string after = Pane();
  EXPECT_NE(after.find("morbhost exited 0"), std::string::npos) << after;
  // The terminal is given back: the normal screen with the shell on it, and
  // none of the patch's screen left over.
  EXPECT_FALSE(AlternateScreen());
  EXPECT_EQ(after.find("UPDATE MMWR WEEK AND YEAR VALUES"), std::string::npos) << after;
  EXPECT_EQ(after.find("Report Date:"), std::string::npos) << after;
  EXPECT_NE(after.rfind(kPrompt), after.find(kPrompt)) << "no prompt after the run:\n" << after;

  // Read back independently: exactly the records in range were stamped today,
  // each with the right week and year.
  char today[16];
  const std::time_t now = std::time(nullptr);
  std::strftime(today, sizeof today, "%Y-%m-%d", std::localtime(&now));
  std::string problems;
  EXPECT_EQ(ReadTables(std::string("2010-03-01 2014-06-30 ") + today, &problems), expected);
  EXPECT_EQ(problems, "");
}

}  // namespace
