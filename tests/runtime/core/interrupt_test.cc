// Interrupt requests: nothing in a running program can swallow one, a safe
// point reached while the stack unwinds does not abort the process, and the
// signal handlers record the first signal and leave a second one to the
// handler that was there before.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/api/interrupt.h"
#include "runtime/api/runtime.h"

namespace {

class InterruptTest : public testing::Test {
 protected:
  void SetUp() override { rt::InitRuntime(); }
  void TearDown() override {
    rt::SetErrorBlock(rt::Value());
    rt::ClearInterrupt();
  }
};

TEST_F(InterruptTest, NeitherTheErrorBlockNorBreakNorRunProtectedTakesIt) {
  int handled = 0, recovered = 0;
  rt::SetErrorBlock(rt::MakeBlock("(B)TRAP", [&handled](rt::Frame& f) -> rt::Value {
    ++handled;
    rt::Break(f.arg(0));
  }));
  rt::Frame* before = rt::CurrentFrame();
  std::string message;
  std::vector<rt::ChainEntry> chain;
  int stopped_by = 0;
  try {
    rt::RunProtected(
        [&recovered] {
          rt::Guarded(
              [] {
                rt::Frame walk("WALK", {});
                rt::RequestInterrupt(SIGTERM);
                rt::RequestInterrupt(SIGINT);  // the first request is the one kept
                rt::InterruptPoint();
                return rt::Value("not reached");
              },
              [&recovered](const rt::Value&) {
                ++recovered;
                return rt::Value();
              });
        },
        &message, &chain);
  } catch (const rt::Interrupted& stop) {
    stopped_by = stop.signal();
  }
  EXPECT_EQ(stopped_by, SIGTERM);
  EXPECT_EQ(handled, 0);
  EXPECT_EQ(recovered, 0);
  EXPECT_EQ(message, "");
  EXPECT_EQ(rt::CurrentFrame(), before);
  // Still pending until the host forgets it.
  EXPECT_EQ(rt::InterruptSignal(), SIGTERM);
}

// Cleans up through a safe point, as a destructor calling a function by
// name may.
struct CleansUpThroughASafePoint {
  ~CleansUpThroughASafePoint() { rt::InterruptPoint(); }
};

TEST_F(InterruptTest, ASafePointWhileUnwindingLetsTheExceptionInFlightGoOn) {
  rt::RequestInterrupt(SIGINT);
  EXPECT_THROW(
      {
        CleansUpThroughASafePoint cleanup;
        throw std::runtime_error("already leaving");
      },
      std::runtime_error);
  // Outside any unwinding the same safe point stops.
  EXPECT_THROW(rt::InterruptPoint(), rt::Interrupted);
}

// The handler a console back end installs: gives the terminal back and ends.
void GiveTerminalBack(int) {
  const char text[] = "terminal given back\n";
  ssize_t ignored = write(STDERR_FILENO, text, sizeof text - 1);
  (void)ignored;
  _exit(7);
}

// Each case runs in a child process, since it changes signal dispositions
// and may end the process.  The child installs the handlers (twice, as a
// host may), raises the signal `raises` times and exits with the signal
// recorded.
TEST(InterruptSignalsDeathTest, FirstSignalIsRecordedASecondGoesToTheHandlerFromBefore) {
  struct Case {
    const char* what;
    void (*before)(int);  // the disposition before the install
    int sig;
    int raises;
    std::function<bool(int)> ends;
    const char* says;
  };
  const Case cases[] = {
      {"one signal is recorded", SIG_DFL, SIGHUP, 1, testing::ExitedWithCode(SIGHUP), ""},
      {"a second ends the process by default", SIG_DFL, SIGINT, 2,
       testing::KilledBySignal(SIGINT), ""},
      {"a second reaches the handler from before", &GiveTerminalBack, SIGTERM, 2,
       testing::ExitedWithCode(7), "terminal given back"},
      {"an ignored signal stays ignored", SIG_IGN, SIGHUP, 2, testing::ExitedWithCode(0), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(
        {
          std::signal(c.sig, c.before);
          rt::CatchInterruptSignals();
          rt::CatchInterruptSignals();
          for (int i = 0; i < c.raises; ++i) std::raise(c.sig);
          std::_Exit(rt::InterruptSignal());
        },
        c.ends, c.says);
  }
}

}  // namespace
