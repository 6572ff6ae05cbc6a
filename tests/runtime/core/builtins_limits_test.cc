// The limits every built-in and operator shares: one string length limit for
// every string builder, and whole-number arguments that reject NaN, the
// infinities and numbers out of their range instead of converting them.
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "runtime/api/limits.h"
#include "runtime/core/operators.h"
#include "tests/runtime/core/builtins_test_support.h"

namespace {

using builtins_test::BuiltinsTest;
using builtins_test::CallCase;
using builtins_test::ErrorOf;
using builtins_test::ExpectCalls;
using rt::Value;

// These are given to whole-number parameters to check that NaN and the infinities are refused with
// an error rather than converted to some integer.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
// The limit as a double, so that arguments such as kMax + 1 or kMax / 2 + 1 ask for a length just
// past it.
const double kMax = static_cast<double>(rt::kMaxLength);

// The message of the error `fn` raises, or "" when it returns.
std::string ErrorOfCode(const std::function<void()>& fn) {
  std::string message;
  std::vector<rt::ChainEntry> chain;
  // The chain has to be passed to RunProtected but is never looked at; only the message of a
  // failed run is returned.
  return rt::RunProtected(fn, &message, &chain) ? std::string() : message;
}

// Adds nothing to BuiltinsTest; it only groups these cases under one suite name.
class Limits : public BuiltinsTest {};

TEST_F(Limits, EveryStringBuilderStopsAtTheOneLengthLimit) {
  // Two halves that together are one byte too long.
  const std::string half(rt::kMaxLength / 2, 'a');
  // With kMaxLength even, which the exact-limit check below relies on, half plus half_and_one is
  // kMaxLength + 1 bytes: one past the limit.
  const std::string half_and_one(rt::kMaxLength / 2 + 1, 'b');
  // Made public so that the macro text "LIM_A += LIM_B" can reach them by name.
  rt::SetPublic("LIM_A", half);
  rt::SetPublic("LIM_B", half_and_one);
  struct Case {
    const char* name;
    std::function<void()> build;
  };
  // Each builder asks for at least one byte too many. For example, REPLICATE of "ab" kMax / 2 + 1
  // times gives kMax + 2 bytes.
  const Case cases[] = {
      {"+", [&] { rt::Add(half, half_and_one); }},
      {"-", [&] { rt::Subtract(half, half_and_one); }},
      {"+= in an expression", [] { rt::MacroEval("LIM_A += LIM_B"); }},
      {"SPACE", [] { rt::Call("SPACE", {kMax + 1}); }},
      {"REPLICATE", [] { rt::Call("REPLICATE", {"ab", kMax / 2 + 1}); }},
      {"PADR", [] { rt::Call("PADR", {"x", kMax + 1}); }},
      {"PADL", [] { rt::Call("PADL", {"x", kMax + 1}); }},
      {"PADC", [] { rt::Call("PADC", {"x", kMax + 1}); }},
  };
  for (const Case& c : cases) {
    // Every builder must fail the same way: a BASE/1 error whose text names the limit.
    const std::string error = ErrorOfCode(c.build);
    EXPECT_NE(error.find("67108864"), std::string::npos) << c.name << ": " << error;
    EXPECT_NE(error.find("Error BASE/1 "), std::string::npos) << c.name << ": " << error;
  }
  // The variable keeps its value when the assignment fails.
  EXPECT_EQ(rt::GetMemvar("LIM_A").str().size(), half.size());

  // Exactly at the limit every builder still works.
  EXPECT_EQ(rt::Add(half, half).str().size(), rt::kMaxLength);
  // "ab" repeated kMax / 2 times is exactly kMax bytes, so this must not raise an error.
  EXPECT_EQ(rt::Call("REPLICATE", {"ab", kMax / 2}).str().size(), rt::kMaxLength);
  EXPECT_EQ(rt::Call("PADC", {"x", kMax}).str().size(), rt::kMaxLength);
  // Sets both variables back to NIL so the large strings do not stay in the runtime after this
  // test.
  rt::SetPublic("LIM_A", Value());
  rt::SetPublic("LIM_B", Value());
}

TEST_F(Limits, WholeNumberArgumentsRejectWhatIsNoWholeNumber) {
  struct Case {
    const char* func;
    std::vector<Value> args;
    const char* error;
  };
  // Some expected texts stop early, as "(work area" for ALIAS. These pin only the argument number,
  // the function and the parameter, not the wording of the range.
  const Case cases[] = {
      {"SELECT", {kNaN},
       "#1 to 'SELECT' (work area must be a whole number from 0 to 65535, got NaN)"},
      {"SELECT", {65536},
       "#1 to 'SELECT' (work area must be a whole number from 0 to 65535, got 65536)"},
      {"DBSELECTAREA", {1e30},
       "#1 to 'DBSELECTAREA' (work area must be a whole number from 0 to 65535, got 1e+30)"},
      {"ALIAS", {-1}, "#1 to 'ALIAS' (work area"},
      {"SUBSTR", {"abc", kNaN}, "#2 to 'SUBSTR' (start must be a finite number, got NaN)"},
      {"LEFT", {"abc", kInf}, "#2 to 'LEFT' (length must be a finite number, got Inf)"},
      {"SPACE", {-kInf}, "#1 to 'SPACE' (length must be a finite number, got -Inf)"},
      {"STR", {1, 10, kNaN}, "#3 to 'STR' (length"},
      {"ASIZE", {rt::NewArray(), kNaN}, "#2 to 'ASIZE' (length"},
      {"ADEL", {rt::NewArray(1), kInf}, "#2 to 'ADEL' (position"},
      {"AFILL", {rt::NewArray(1), 0, kNaN}, "#3 to 'AFILL' (start"},
      {"ROUND", {1.5, kNaN}, "#2 to 'ROUND' (decimals"},
      {"PROCNAME", {kInf}, "#1 to 'PROCNAME' (level"},
      {"SET", {kNaN}, "#1 to 'SET' (number"},
      {"SET", {5, 1e30}, "#2 to 'SET' (the epoch must be a whole number from 0 to 9999"},
      {"CHR", {-kInf}, "#1 to 'CHR' (code"},
      {"DBCREATE", {"never_made", rt::NewArray({rt::NewArray({"NAME", "C", kNaN, 0})})},
       "#2 to 'DBCREATE' (the width of field NAME must be a whole number from 0 to 255, got NaN)"},
      {"DBCREATE", {"never_made", rt::NewArray({rt::NewArray({"QTY", "N", 5, 1e30})})},
       "#2 to 'DBCREATE' (the decimals of field QTY must be a whole number from 0 to 255"},
  };
  for (const Case& c : cases) {
    // Each expected text is searched for after "bad argument ", so text before and after it in the
    // message may vary.
    const std::string error = ErrorOf(c.func, c.args);
    EXPECT_NE(error.find(std::string("bad argument ") + c.error), std::string::npos)
        << c.func << ": " << error;
  }
  // The epoch that was refused did not replace the one in force.
  EXPECT_EQ(rt::GetSetting(rt::kSetEpoch).num(), 1900);
}

// Finite numbers far out of range are kept where they still mean something. For example, SELECT
// 65535.9 drops the fraction to 65535, and SUBSTR with start 1e30 starts past the end and gives
// "", while -1e30 gives the whole "abc".
TEST_F(Limits, LargeFiniteNumbersKeepTheirMeaningWhereEveryNumberHasOne) {
  const CallCase cases[] = {
      {"SELECT", {0}, 0},
      {"SELECT", {65535.9}, 65535},
      {"SUBSTR", {"abc", 1e30}, ""},
      {"SUBSTR", {"abc", -1e30}, "abc"},
      {"LEFT", {"abc", -1e30}, ""},
      {"PROCNAME", {1e30}, ""},
      {"SET", {-1e30}, Value()},
      {"NATIONMSG", {1e30}, ""},
      {"FIELDNAME", {1e30}, ""},
      {"ROUND", {2.5, 1e30}, 2.5},
  };
  ExpectCalls(cases);
}

TEST_F(Limits, ClampWholeNeverConvertsOutOfRange) {
  struct Case {
    double n;
    int64_t want;
  };
  const Case cases[] = {
      {kNaN, -7}, {kInf, 100}, {-kInf, -100}, {1e300, 100}, {-1e300, -100},
      {2.9, 2},   {-2.9, -2},  {100, 100},    {-100, -100},
  };
  for (const Case& c : cases) {
    // Arguments are (n, low, high, fallback). NaN gives the fallback -7, the infinities and ±1e300
    // are held at ±100, and ±2.9 is cut toward zero to ±2.
    EXPECT_EQ(rt::ClampWhole(c.n, -100, 100, -7), c.want) << c.n;
  }
}

}  // namespace
