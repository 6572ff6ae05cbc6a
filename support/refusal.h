// Refusing the work the library was asked for: the user is told on the
// screen and the host is told through the runtime (rt::Refuse), so that it
// can repeat the reason once the screen is back and exit with its
// "refused" status.
#ifndef SUPPORT_REFUSAL_H_
#define SUPPORT_REFUSAL_H_

#include <string>

#include "runtime/api/runtime.h"

namespace support {

// Why a file cannot be used, for a person.
struct Problem {
  std::string what;  // what could not be done, naming the file ("Cannot open table MORBUPLD")
  std::string why;   // the fault
  std::string todo;  // what to do about it; may be empty
};

// The problem of a file that would not open, from the open's runtime error
// (an error object): `what`, the error's description naming the file (or,
// when the file's folder does not exist, that), and what to do: check the
// data folder for a missing file, restore a damaged one, check the
// permissions otherwise; nothing more for a file locked by another program,
// whose description says it.
Problem OpenProblem(std::string what, const rt::Value& error);

// The problem as one line: "what: why" and, when there is one, ". todo".
std::string ProblemText(const Problem& problem);

// Records the problem as the refusal the host reports, then shows its
// lines in a message box followed by "Press any key to continue." and
// waits for a key (LASTKEY reports it).  Recorded first, so the host knows
// the reason even when the wait is cut short.
void Refuse(const Problem& problem);

}  // namespace support

#endif  // SUPPORT_REFUSAL_H_
