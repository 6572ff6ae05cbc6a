// Interrupt requests (runtime/api/interrupt.h) and the signal handlers that
// make them.
#include "runtime/api/interrupt.h"

#include <csignal>
#include <exception>
#include <iterator>

namespace rt {
namespace {

// The signal of the pending request; 0 when none.  Written by the signal
// handler, read at every safe point.
volatile sig_atomic_t g_signal = 0;

constexpr int kCaught[] = {SIGINT, SIGTERM, SIGHUP};
// What each signal of kCaught did before our handler was installed.
struct sigaction g_previous[std::size(kCaught)];

int SlotOf(int sig) {
  for (size_t i = 0; i < std::size(kCaught); ++i) {
    if (kCaught[i] == sig) return static_cast<int>(i);
  }
  return 0;
}

// Only async-signal-safe calls in here.
void OnInterruptSignal(int sig) {
  if (g_signal == 0) {
    g_signal = sig;
    return;
  }
  // Another signal while the first still waits for a safe point: the
  // program is stuck in work that has none.  The disposition from before
  // takes over (the terminal back end's handler gives the terminal back and
  // ends the process; the default ends it).  The signal raised here is
  // blocked while this handler runs and is delivered as soon as it returns.
  sigaction(sig, &g_previous[SlotOf(sig)], nullptr);
  raise(sig);
}

}  // namespace

void RequestInterrupt(int sig) {
  if (g_signal == 0) g_signal = sig;
}

int InterruptSignal() { return g_signal; }

void ClearInterrupt() { g_signal = 0; }

void InterruptPoint() {
  const int sig = g_signal;
  if (sig == 0) return;
  if (std::uncaught_exceptions() > 0) return;
  throw Interrupted(sig);
}

void CatchInterruptSignals() {
  struct sigaction ours = {};
  ours.sa_handler = &OnInterruptSignal;
  sigemptyset(&ours.sa_mask);
  // One handler at a time, whichever of the signals comes.
  for (int sig : kCaught) sigaddset(&ours.sa_mask, sig);
  // Reads and lock waits go on after the handler; the safe points notice
  // the request.
  ours.sa_flags = SA_RESTART;
  for (size_t i = 0; i < std::size(kCaught); ++i) {
    struct sigaction current = {};
    if (sigaction(kCaught[i], nullptr, &current) != 0) continue;
    const bool plain = (current.sa_flags & SA_SIGINFO) == 0;
    if (plain && (current.sa_handler == SIG_IGN || current.sa_handler == &OnInterruptSignal)) {
      continue;
    }
    g_previous[i] = current;
    sigaction(kCaught[i], &ours, nullptr);
  }
}

std::string InterruptSignalName(int sig) {
  switch (sig) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "signal " + std::to_string(sig);
  }
}

}  // namespace rt
