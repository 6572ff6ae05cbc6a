// The frame of the end-to-end tests: a tmux server of the test's own with a
// plain shell in an 80x25 pane, from which the host program is started as a
// user would; the pane is read and keys are sent to it.  The server's
// socket and every file of the test live in one temporary folder, removed
// after the test.  Tests are skipped when tmux is not installed.
#ifndef TESTS_E2E_TMUX_SHELL_H_
#define TESTS_E2E_TMUX_SHELL_H_

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/testing/temp_folder.h"

namespace e2e {

// Runs a command and returns its standard output.
inline std::string Shell(const std::string& command) {
  std::string out;
  std::FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

inline std::string EnvOr(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : fallback;
}

inline std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// The shell's prompt (capture-pane drops the space that follows it).
constexpr const char* kPrompt = "E2E-READY$";

class TmuxShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Shell("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
    bin_ = EnvOr("MORB_BIN_DIR", "build/bin");
    socket_ = folder_ / "tmux.sock";
  }

  void TearDown() override {
    if (!socket_.empty()) Tmux("kill-server");
  }

  std::string Tmux(const std::string& args) {
    return Shell("tmux -S '" + socket_ + "' " + args + " 2>&1");
  }
  // The visible pane; `joined` puts lines the terminal wrapped back together.
  std::string Pane(bool joined = false) {
    return Tmux(std::string("capture-pane -p ") + (joined ? "-J " : "") + "-t e2e");
  }
  void Send(const std::string& keys) { Tmux("send-keys -t e2e " + keys); }
  bool AlternateScreen() { return Trim(Tmux("display -p -t e2e '#{alternate_on}'")) == "1"; }

  // Opens the session "e2e": a plain shell in an 80x25 pane, ready for a
  // command.
  bool StartShell() {
    Tmux(std::string("-f /dev/null new-session -d -s e2e -x 80 -y 25 \"env PS1='") + kPrompt +
         " ' /bin/sh\"");
    return WaitForText(kPrompt);
  }
  void EndShell() { Tmux("kill-session -t e2e"); }

  // Types a command at the shell's prompt and runs it.
  void Type(const std::string& command) {
    Send("-l '" + command + "'");
    Send("Enter");
  }

  // Polls the pane until `text` shows (or, with `present` false, is gone);
  // gives up after ten seconds.
  bool WaitForText(const std::string& text, bool present = true) {
    for (int i = 0; i < 200; ++i) {
      if ((Pane(true).find(text) != std::string::npos) == present) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  const testing_support::TempFolder folder_{"e2e"};
  const std::string& dir_ = folder_.path();
  std::string bin_, socket_;
};

}  // namespace e2e

#endif  // TESTS_E2E_TMUX_SHELL_H_
