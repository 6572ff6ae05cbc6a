// morbhost: loads the runtime, the support library and the module, sets the
// memory variables the patch expects, and runs VORNEX (or evaluates the
// expressions given with --eval).
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "app/options.h"
#include "runtime/api/console.h"
#include "runtime/api/interrupt.h"
#include "runtime/api/runtime.h"
#include "runtime/api/tables.h"

namespace {

// Exit statuses (also listed by --help and in the README); an interrupt by
// signal N exits with 128 + N.
constexpr int kExitDone = 0;
constexpr int kExitError = 1;
constexpr int kExitUsage = 2;
constexpr int kExitRefused = 3;

// The folder of the running program, where the libraries are built.
std::string ProgramDirectory() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string path(buf, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

void PrintError(const std::string& message, const std::vector<rt::ChainEntry>& chain) {
  std::fprintf(stderr, "%s\n", message.c_str());
  for (const rt::ChainEntry& e : chain) {
    std::fprintf(stderr, "Called from %s(%d)\n", e.proc.c_str(), e.line);
  }
}

// --- Console set-up and tear-down (--headless, --keys, --no-mouse, --dump) ---

// Chooses the back end, queues the --keys script and turns mouse clicks on
// (unless --no-mouse).
// Returns false with `error` filled when the run cannot start.
bool StartConsole(const morbhost::Options& options, std::string* error) {
  // Without a terminal to take over (a pipe, a CI job) the run is headless.
  if (options.headless || !isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    rt::console::UseHeadless();
  } else if (!rt::console::UseTerminal(error)) {
    return false;
  }
  if (!rt::console::QueueKeys(options.keys, error)) {
    rt::console::RestoreTerminal();
    *error = "--keys: " + *error;
    return false;
  }
  if (options.mouse) rt::console::SetMouseEnabled(true);
  return true;
}

// Gives the terminal back and writes the final screen to the --dump file.
// Returns false when the dump cannot be written.
bool StopConsole(const morbhost::Options& options) {
  rt::console::RestoreTerminal();
  if (options.dump_path.empty()) return true;
  const std::string screen = rt::console::DumpScreen();
  std::FILE* f = std::fopen(options.dump_path.c_str(), "w");
  bool written = f != nullptr && std::fwrite(screen.data(), 1, screen.size(), f) == screen.size();
  if (f != nullptr && std::fclose(f) != 0) written = false;
  if (!written) {
    std::fprintf(stderr, "morbhost: cannot write the screen dump to %s\n",
                 options.dump_path.c_str());
    return false;
  }
  return true;
}

// --- end of console set-up ---

// What the user reads after an interrupt.  `patch`: the run was the patch
// (not --eval).  `rolled_back`: changes were pending and are undone.
// `note`: the rollback's line (what was undone, or why it could not be).
void PrintInterrupted(int sig, bool patch, bool rolled_back, const std::string& note) {
  const std::string name = rt::InterruptSignalName(sig);
  if (rolled_back) {
    std::fprintf(stderr, "morbhost: interrupted (%s): %s\n", name.c_str(),
                 patch ? "the range was not changed; the tables are as they were before it"
                       : note.c_str());
    return;
  }
  std::fprintf(stderr, "morbhost: interrupted (%s)\n", name.c_str());
  if (!note.empty()) std::fprintf(stderr, "morbhost: %s\n", note.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  morbhost::Options options;
  std::string error;
  if (!morbhost::ParseOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "morbhost: %s\nusage: morbhost [options]  (morbhost --help lists them)\n",
                 error.c_str());
    return kExitUsage;
  }
  if (options.help) {
    std::fputs(morbhost::UsageText().c_str(), stdout);
    return kExitDone;
  }
  if (options.version) {
    std::fputs("morbhost " MORB_VERSION "\n", stdout);
    return kExitDone;
  }
  const std::string dir = ProgramDirectory();
  if (options.module_path.empty()) options.module_path = dir + "/libvornex.so";
  if (options.support_path.empty()) options.support_path = dir + "/libsupport.so";

  rt::InitRuntime();
  rt::tables::SetDataDirectory(options.data_dir);
  // A change a stopped run left half done is undone before anything else,
  // and said on the terminal while it is still a plain one.
  std::string recovery;
  if (!rt::tables::RecoverTables(options.data_dir, &recovery)) {
    std::fprintf(stderr, "morbhost: %s\n", recovery.c_str());
    return kExitRefused;
  }
  if (!recovery.empty()) std::fprintf(stderr, "morbhost: %s\n", recovery.c_str());
  // Later ones (tables of other folders) wait until the screen is back.
  std::vector<std::string> notices;
  rt::tables::SetRecoveryNotice([&notices](const std::string& line) { notices.push_back(line); });
  if (!StartConsole(options, &error)) {
    std::fprintf(stderr, "morbhost: %s\n", error.c_str());
    return kExitUsage;
  }
  // After the console: the terminal's handlers are the ones a second,
  // insistent signal falls back to.
  rt::CatchInterruptSignals();
  std::vector<std::string> results;
  std::vector<rt::ChainEntry> chain;
  void* support = nullptr;
  void* module = nullptr;
  bool ok = false;
  int interrupt = 0;
  error.clear();
  try {
    ok = rt::RunProtected(
      [&] {
        rt::Frame frame("MORBHOST", {});
        support = rt::LoadModule(options.support_path);
        module = rt::LoadModule(options.module_path);
        for (const auto& [name, expr] : options.sets) {
          rt::SetPublic(name, rt::MacroEval(expr));
        }
        if (!options.evals.empty()) {
          for (const std::string& expr : options.evals) {
            results.push_back(rt::ToLiteral(rt::MacroEval(expr)));
          }
          return;
        }
        if (!rt::FindMemvar("mC_SCREEN")) {
          rt::SetPublic("mC_SCREEN", options.colour.empty() ? "W/B,N/W" : options.colour);
        }
        if (!rt::FindMemvar("GetList")) rt::SetPublic("GetList", rt::NewArray());
        rt::Call("VORNEX");
      },
      &error, &chain);
  } catch (const rt::Interrupted& stop) {
    interrupt = stop.signal();
  }
  // A signal after the last safe point stops the program all the same.
  if (interrupt == 0) interrupt = rt::InterruptSignal();
  // After an error or an interrupt the tables go back to their last commit
  // (a half-done change is never kept); otherwise they are committed and
  // closed.  Then the terminal is given back (and the screen dumped) before
  // anything is printed.
  std::string rollback_note;
  bool rolled_back = false;
  if (ok && interrupt == 0) {
    rt::tables::CloseAllAreas();
  } else {
    rolled_back = rt::tables::RollbackAllAreas(&rollback_note) && !rollback_note.empty();
  }
  const bool dumped = StopConsole(options);
  for (const std::string& line : results) std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  rt::tables::SetRecoveryNotice(nullptr);
  for (const std::string& line : notices) std::fprintf(stderr, "morbhost: %s\n", line.c_str());
  if (!ok && !error.empty()) PrintError(error, chain);
  // Why the patch declined to run, as the library told the user on the
  // screen (which is gone by now).
  const std::string refusal = rt::Refusal();
  if (!refusal.empty()) std::fprintf(stderr, "morbhost: %s\n", refusal.c_str());
  // The libraries stay loaded until the process ends: memory variables such
  // as GetList may still hold blocks whose code lives in them.
  (void)module;
  (void)support;
  if (interrupt != 0) {
    PrintInterrupted(interrupt, options.evals.empty(), rolled_back, rollback_note);
    return 128 + interrupt;
  }
  if (!rollback_note.empty()) std::fprintf(stderr, "morbhost: %s\n", rollback_note.c_str());
  if (!ok) return kExitError;
  if (!refusal.empty()) return kExitRefused;
  return dumped ? kExitDone : kExitError;
}
