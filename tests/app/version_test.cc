// --version on both programs: one line, the program's name and the project
// version, on standard output, exit status 0, whatever else is on the
// command line and before anything else is done.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tests/testing/command.h"
#include "tests/testing/libraries.h"

namespace {

TEST(VersionTest, BothProgramsPrintTheProjectVersion) {
  const std::string version = MORB_VERSION;
  EXPECT_TRUE(std::regex_match(version, std::regex("[0-9]+\\.[0-9]+\\.[0-9]+"))) << version;
  struct Case {
    std::string args;
    std::string says;
  };
  const Case cases[] = {
      {"morbhost --version", "morbhost " + version + "\n"},
      // The data folder is neither opened nor recovered.
      {"morbhost --data /nonexistent/folder --headless --version", "morbhost " + version + "\n"},
      {"dbftool --version", "dbftool " + version + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const testing_support::CommandResult r =
        testing_support::RunCommand(testing_support::BinDir() + "/" + c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.says);
    EXPECT_EQ(r.err, "");
  }
}

}  // namespace
