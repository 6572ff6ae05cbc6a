// Runs a command through the shell for tests that drive the built tools
// (dbftool) and the independent readers and writers (python3-dbfread,
// python3-dbf), with its output and errors kept apart.
#ifndef TESTS_TESTING_COMMAND_H_
#define TESTS_TESTING_COMMAND_H_

#include <string>

namespace testing_support {

struct CommandResult {
  int status = -1;  // the exit status; -1 when it did not exit normally
  std::string out;  // standard output, byte for byte
  std::string err;  // standard error
};

// Runs `command` with /bin/sh and waits for it.  Its standard error goes
// through a temporary file, which a file-size limit set inside `command`
// applies to as well: such a command should end in "2>&1".
CommandResult RunCommand(const std::string& command);

}  // namespace testing_support

#endif  // TESTS_TESTING_COMMAND_H_
