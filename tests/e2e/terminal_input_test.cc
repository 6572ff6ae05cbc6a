// Keys and clicks in a real terminal: morbhost runs in a tmux pane, started
// from a shell without options.  Keys typed while a run works must not
// answer the count box that follows it; mouse clicks are on by default (off
// with --no-mouse), and a click on the ending date puts the cursor there.
// Skipped when tmux is missing.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "tests/e2e/tmux_shell.h"

namespace {

using e2e::Shell;
using e2e::Trim;

class TerminalInputTest : public e2e::TmuxShellTest {
 protected:
  // A demo database of `records` reports in `data`.
  void MakeDemo(const std::string& data, int records) {
    const std::string make = bin_ + "/dbftool create-demo " + data + " --records " +
                             std::to_string(records) + " --seed 5 >/dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
  }

  // Starts morbhost with `options` on `data` from the pane's shell, which
  // reports its exit status when it ends.
  void StartPatch(const std::string& data, const std::string& options = "") {
    const std::string script = dir_ + "/run.sh";
    std::ofstream(script) << "'" << bin_ << "/morbhost' --data '" << data << "' " << options
                          << "\necho \"morbhost exited $?\"\n";
    ASSERT_TRUE(StartShell()) << Pane();
    Type("sh " + script);
    ASSERT_TRUE(WaitForText("MAKE A BACKUP COPY")) << Pane();
  }

  // Whether the program in the pane asked the terminal for mouse clicks.
  bool MouseReporting() { return Trim(Tmux("display -p -t e2e '#{mouse_standard_flag}'")) == "1"; }

  // The count the box on the pane shows; empty when there is no box.
  std::string CountShown() {
    const std::string pane = Pane();
    std::smatch m;
    return std::regex_search(pane, m, std::regex("Number re-calculated: (\\d+)")) ? m[1].str()
                                                                                 : "";
  }

  // Entries in the log.
  std::string LogEntries(const std::string& data) {
    return Trim(Shell(bin_ + "/dbftool dump " + data + "/SYSLOG.DBF | wc -l"));
  }
};

TEST_F(TerminalInputTest, KeysTypedWhileARunWorksDoNotCloseTheCountBox) {
  const std::string data = dir_ + "/data";
  // Large enough for a full range to take about a second.
  MakeDemo(data, 200000);
  ASSERT_EQ(LogEntries(data), "0");
  StartPatch(data);
  Send("Enter");
  ASSERT_TRUE(WaitForText("Beginning Report Date:")) << Pane();
  // The last digit starts the run; three Enters follow at once, as from a
  // user who leans on the key while waiting.  Before the fix they closed
  // the count box unread and started a second run of the same range.
  Tmux("send-keys -t e2e -l 0101200012312025 \\; send-keys -t e2e Enter Enter Enter");
  ASSERT_EQ(Pane().find("Number re-calculated"), std::string::npos)
      << "the run ended before the keys were typed; the test proves nothing\n" << Pane();

  ASSERT_TRUE(WaitForText("Number re-calculated:")) << Pane();
  const std::string first = CountShown();
  ASSERT_NE(first, "") << Pane();
  // Still the same box a while later: not closed, and no second run (whose
  // box would show twice the count).
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(CountShown(), first) << "the box was closed by keys typed before it appeared\n"
                                 << Pane();

  Send("Enter");  // a key pressed after the box appeared closes it
  ASSERT_TRUE(WaitForText("Number re-calculated:", false)) << Pane();
  Send("Escape");
  ASSERT_TRUE(WaitForText("morbhost exited")) << Pane();
  EXPECT_NE(Pane().find("morbhost exited 0"), std::string::npos) << Pane();
  EXPECT_EQ(LogEntries(data), "1") << "one range, one run";
}

TEST_F(TerminalInputTest, AClickOnTheEndingDateMovesTheCursorThereWithoutOptions) {
  const std::string data = dir_ + "/data";
  MakeDemo(data, 600);
  StartPatch(data);
  EXPECT_TRUE(MouseReporting());
  Send("Enter");
  ASSERT_TRUE(WaitForText("Beginning Report Date:")) << Pane();
  // One digit short, the beginning date keeps the cursor (01/01/0202).
  Send("-l 0101202");
  ASSERT_TRUE(WaitForText("Beginning Report Date: 01/01/202")) << Pane();
  // A left click, pressed and released, on the first position of the
  // ending date: row 12, column 24 (13 and 25 counted from 1), sent as the
  // terminal sends it (SGR mouse reporting).
  std::string hex;
  for (unsigned char c : std::string("\x1b[<0;25;13M\x1b[<0;25;13m")) {
    char byte[4];
    std::snprintf(byte, sizeof byte, "%02x ", c);
    hex += byte;
  }
  Send("-H " + hex);
  // Without the click these keys would finish the beginning date instead.
  Send("-l 12312020");
  ASSERT_TRUE(WaitForText("Number re-calculated:")) << Pane();
  const std::string pane = Pane();
  EXPECT_NE(pane.find("Beginning Report Date: 01/01/0202"), std::string::npos) << pane;
  EXPECT_NE(pane.find("Ending Report Date: 12/31/2020"), std::string::npos) << pane;
  Send("Enter");
  ASSERT_TRUE(WaitForText("Number re-calculated:", false)) << Pane();
  Send("Escape");
  ASSERT_TRUE(WaitForText("morbhost exited 0")) << Pane();
  EndShell();

  // --no-mouse leaves clicks to the terminal.
  StartPatch(data, "--no-mouse");
  EXPECT_FALSE(MouseReporting());
  Send("Escape");
  ASSERT_TRUE(WaitForText("morbhost exited 0")) << Pane();
}

}  // namespace
