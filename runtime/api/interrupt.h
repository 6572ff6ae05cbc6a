// Interrupt requests: a way for a signal (Ctrl+C, SIGTERM, SIGHUP) to stop
// the running entry cleanly instead of killing the process in the middle of
// a change.
//
// A signal handler only records the request.  The running program notices
// it at its safe points, which call InterruptPoint(): moving the record
// pointer with DBSKIP (a record boundary: the record just written is still
// in its buffer, never half on disk) and waiting for or polling for a key.
// There InterruptPoint() throws Interrupted.  Interrupted is not a runtime
// error: it is never handed to the ERRORBLOCK block, a BREAK recovery never
// sees it, and RunProtected lets it through, so nothing in the running
// program can swallow it; the host catches it around RunProtected, rolls
// the tables back and exits.
#ifndef RUNTIME_API_INTERRUPT_H_
#define RUNTIME_API_INTERRUPT_H_

#include <string>

namespace rt {

// Thrown at a safe point once an interrupt was requested.  Deliberately not
// derived from std::exception, so handlers that catch every std::exception
// do not take it for an ordinary failure.
class Interrupted {
 public:
  explicit Interrupted(int sig) : signal_(sig) {}
  // The signal number that asked for the stop.
  int signal() const { return signal_; }

 private:
  int signal_;
};

// Records a request to stop, with the signal number that made it.  The
// first request is kept.  Async-signal-safe: it only stores a flag.
void RequestInterrupt(int sig);
// The signal number of the pending request, 0 when there is none.
int InterruptSignal();
// Forgets the pending request (for a host that carries on afterwards).
void ClearInterrupt();

// A safe point: throws Interrupted when a request is pending.  Costs one
// load of a flag otherwise.  While an exception is already unwinding the
// stack it does nothing: the program is leaving anyway, and a second
// exception from a destructor would abort it.
void InterruptPoint();

// Installs handlers for SIGINT, SIGTERM and SIGHUP that record the request
// as RequestInterrupt does.  A signal that is ignored when this is called
// stays ignored.  The handler that was in place before (such as the
// terminal back end's, which gives the terminal back) is kept: a second
// signal that arrives while a request is pending (the program has reached
// no safe point yet, or is on its way out after one) is passed to it, or
// ends the process as by default when there was none.  Call it after the
// console is started, since starting the terminal installs the terminal's
// own handlers.  Calling it again installs nothing twice.
void CatchInterruptSignals();

// "SIGINT", "SIGTERM", "SIGHUP" for those signals, else "signal N".
std::string InterruptSignalName(int sig);

}  // namespace rt

#endif  // RUNTIME_API_INTERRUPT_H_
