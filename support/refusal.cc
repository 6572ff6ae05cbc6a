/*
 * Turns a failed open's runtime error into a Problem a person can act on, and reports a Problem
 * twice. OpenProblem chooses the advice from the error's genCode and from whether the named file
 * and its folder exist. ProblemText joins the three parts into one line. Refuse hands that line to
 * the host before the message box waits for a key.
 */
#include "support/refusal.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "runtime/api/runtime.h"
#include "support/error_trap.h"
#include "support/message_box.h"

namespace support {

Problem OpenProblem(std::string what, const rt::Value& error) {
  Problem problem{std::move(what), DescribeError(error), ""};
  if (!error.is_object()) return problem;
  const rt::Value code = rt::GetVar(error, "genCode");
  const rt::Value file = rt::GetVar(error, "filename");
  const std::filesystem::path path = file.is_string() ? file.str() : std::string();
  std::error_code ec;
  // A failed existence check (ec set) counts as present, so an unreadable path gets the
  // permissions advice.
  const bool missing = !path.empty() && !std::filesystem::exists(path, ec) && !ec;
  switch (code.is_number() ? static_cast<int>(code.num()) : 0) {
    case rt::kErrLock:
      break;  // the description says to close it in the other program
    case rt::kErrCorrupt:
      problem.todo = "Restore the file from a backup.";
      break;
    default:
      if (!missing) {
        problem.todo = "Check that this user may read and write the file and its folder.";
        break;
      }
      // With the filename "data/X.DBF" and no folder "data", `why` becomes "the folder data does
      // not exist".
      if (const std::filesystem::path folder = path.parent_path();
          !folder.empty() && !std::filesystem::exists(folder, ec) && !ec) {
        problem.why = "the folder " + folder.string() + " does not exist";
        problem.todo = "Give the data folder that holds the tables (morbhost --data).";
        break;
      }
      problem.todo =
          "Check that the data folder is the right one, or restore the file from a backup.";
  }
  return problem;
}

std::string ProblemText(const Problem& problem) {
  std::string text = problem.what + ": " + problem.why;
  if (!problem.todo.empty()) text += ". " + problem.todo;
  return text;
}

void Refuse(const Problem& problem) {
  rt::Refuse(ProblemText(problem));
  std::vector<std::string> lines = {problem.what, problem.why};
  if (!problem.todo.empty()) lines.push_back(problem.todo);
  lines.push_back("Press any key to continue.");
  ShowMessage(lines);
}

}  // namespace support
