// Shell commands for tests.
#include "tests/testing/command.h"

#include <sys/wait.h>

#include <cstdio>

#include "tests/testing/table_builder.h"
#include "tests/testing/temp_folder.h"

namespace testing_support {

CommandResult RunCommand(const std::string& command) {
  CommandResult r;
  const TempFolder dir("command");
  const std::string err_path = dir / "stderr";
  // The command runs in a group of its own, so "2>" applies to all of it.
  FILE* p = popen(("{ " + command + "\n} 2>'" + err_path + "'").c_str(), "r");
  if (p != nullptr) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  r.err = ReadFileBytes(err_path);
  return r;
}

}  // namespace testing_support
