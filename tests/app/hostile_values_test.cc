// Hostile values given to the host program: arrays that contain themselves,
// chains of arrays far too deep, strings past the length limit and numbers
// that are no whole number where one is needed.  morbhost runs as a separate
// process (so a crash shows as a signal, not as a crashed test), and every
// case must end in a runtime error that names the fault, with exit status 1.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/testing/libraries.h"
#include "tests/testing/table_builder.h"
#include "tests/testing/temp_folder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct HostRun {
  bool exited = false;
  int status = -1;  // exit status, or the signal number when !exited
  std::string out, err;
};

// Runs morbhost headless on an empty data folder with `args` after the
// fixed options; no shell, so the expressions need no quoting.
HostRun RunHost(const std::vector<std::string>& args, const std::string& dir) {
  std::vector<std::string> argv = {testing_support::BinDir() + "/morbhost", "--headless",
                                   "--data", dir};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  for (std::string& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);

  const std::string out_path = dir + "/out.txt", err_path = dir + "/err.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  HostRun run;
  const int spawned = posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    run.err = "cannot start " + argv[0];
    return run;
  }
  int raw_status = 0;
  waitpid(pid, &raw_status, 0);
  run.exited = WIFEXITED(raw_status);
  run.status = run.exited ? WEXITSTATUS(raw_status) : WTERMSIG(raw_status);
  run.out = testing_support::ReadFileBytes(out_path);
  run.err = testing_support::ReadFileBytes(err_path);
  return run;
}

// Expressions that build the hostile values, each kept in a memory variable
// that lives on into the next --eval.
const char kSelf[] = "A := {1}, A[1] := A, 0";
const char kDeep[] = "A := {}, B := A, AEVAL(ARRAY(50000), {|| AADD(B, {}), B := B[1]}), 0";
const char kNaN[] = "N := (10 ** 400) - (10 ** 400), 0";

class HostileValues : public testing::Test {
 protected:
  const testing_support::TempFolder folder_{"hostile"};
  const std::string& dir_ = folder_.path();
};

TEST_F(HostileValues, EachEndsInARuntimeErrorNotACrash) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* message;  // a piece of what morbhost must say
  };
  const Case cases[] = {
      // Printing an array that contains itself.
      {"--eval result", {"--eval", "A := {1}", "--eval", "A[1] := A"},
       "Error BASE/14  array contains itself"},
      {"QOUT", {"--eval", kSelf, "--eval", "QOUT(A)"}, "array contains itself"},
      {"DEVOUT", {"--eval", kSelf, "--eval", "DEVOUT(A)"}, "array contains itself"},
      {"KEYBOARD", {"--eval", kSelf, "--eval", "KEYBOARD(A)"}, "array contains itself"},
      // Texts that report something else mark the array instead.
      {"BREAK", {"--eval", kSelf, "--eval", "BREAK(A)"},
       "BREAK outside a guarded sequence, value {{...}}"},
      {"DBEOPEN", {"--eval", kSelf, "--eval", "DBEOPEN({A})"},
       "bad argument #1 to 'DBEOPEN' (every element must be a table name, got {{...}})"},
      // A chain 50,000 arrays deep.
      {"deep --eval result", {"--eval", kDeep, "--eval", "A"},
       "Error BASE/14  array nested deeper than 10000 levels"},
      {"deep QOUT", {"--eval", kDeep, "--eval", "QOUT(A)"}, "nested deeper than 10000"},
      {"deep ACLONE", {"--eval", kDeep, "--eval", "ACLONE(A)"}, "nested deeper than 10000"},
      {"deep BREAK", {"--eval", kDeep, "--eval", "BREAK(A)"}, "{{{{{...}"},
      // Strings past the 64 MiB limit.
      {"+", {"--eval", "LEN(SPACE(40000000) + SPACE(40000000))"},
       "'+' would make a string of 80000000 bytes, more than the limit of 67108864 bytes"},
      {"+=", {"--eval", "S := SPACE(40000000), S += S"}, "'+' would make a string"},
      {"-", {"--eval", "S := SPACE(40000000), S - S"}, "'-' would make a string"},
      {"REPLICATE", {"--eval", "REPLICATE(\"ab\", 40000000)"},
       "bad argument #2 to 'REPLICATE' (the result would be 80000000 bytes"},
      {"SPACE", {"--eval", "SPACE(10 ** 30)"}, "bad argument #1 to 'SPACE'"},
      // Numbers that are no whole number where one is needed.
      {"DBSELECTAREA", {"--eval", "DBSELECTAREA(10 ** 30)"},
       "bad argument #1 to 'DBSELECTAREA' (work area must be a whole number from 0 to 65535, "
       "got 1e+30)"},
      {"SELECT", {"--eval", kNaN, "--eval", "SELECT(N)"},
       "bad argument #1 to 'SELECT' (work area must be a whole number from 0 to 65535, got NaN)"},
      {"alias", {"--eval", "(10 ** 300)->(1)"}, "work area number out of range: 1e+300"},
      {"SETPOS", {"--eval", kNaN, "--eval", "SETPOS(1, N)"}, "bad argument #2 to 'SETPOS'"},
      {"KEYBOARD code", {"--eval", kNaN, "--eval", "KEYBOARD({N})"},
       "bad argument #1 to 'KEYBOARD' (key code must be a finite number, got NaN)"},
      {"SET epoch", {"--eval", "SET(5, 10 ** 30)"}, "bad argument #2 to 'SET' (the epoch"},
      {"MSGBOX row", {"--eval", kNaN, "--eval", "MSGBOX(\"hi\", N)"},
       "bad argument #2 to 'MSGBOX' (row must be a finite number, got NaN)"},
  };
  for (const Case& c : cases) {
    const HostRun run = RunHost(c.args, dir_);
    EXPECT_TRUE(run.exited) << c.name << ": killed by signal " << run.status << "\n" << run.err;
    EXPECT_EQ(run.status, 1) << c.name << "\n" << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << ": " << run.err;
  }
}

// A message box quotes the array with a marker.  Its wait for a key ends the
// headless run (no keys queued) with the box still on the dumped screen.
TEST_F(HostileValues, MessageBoxShowsAMarkerForAnArrayThatContainsItself) {
  const std::string dump = dir_ + "/screen.txt";
  const HostRun run =
      RunHost({"--eval", kSelf, "--eval", "MSGBOX({\"before\", A})", "--dump", dump}, dir_);
  ASSERT_TRUE(run.exited) << "killed by signal " << run.status;
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("no more keys"), std::string::npos) << run.err;
  EXPECT_NE(testing_support::ReadFileBytes(dump).find("| {{...}} |"), std::string::npos);
}

// Chains far deeper than any C++ stack allows one frame per level: freed
// while the program runs, and freed at exit from a memory variable.
TEST_F(HostileValues, DeepChainsAreFreedWithoutACrash) {
  const std::string build =
      "A := {}, B := A, AEVAL(ARRAY(1000000), {|| AADD(B, {}), B := B[1]}), B := NIL, LEN(A)";
  const HostRun run = RunHost({"--eval", build, "--eval", "A := NIL", "--eval", build}, dir_);
  ASSERT_TRUE(run.exited) << "killed by signal " << run.status << "\n" << run.err;
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "1\nNIL\n1\n");
}

}  // namespace
