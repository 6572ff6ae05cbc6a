// Pre- and post-validation of a field, the invalid-date message and the range
// check.
#include "reader/validation.h"

#include <string>

#include "reader/read_status.h"
#include "reader/status_line.h"

namespace vornex {
namespace {

constexpr int kMsgInvalidDate = 9;
constexpr int kMsgRangeFrom = 10;
constexpr int kMsgRangeTo = 11;

// The suffixes 0000 and 0002 follow the numbering shared with DispScoreboard's block.
const rt::Value kInvalidDateBlock =
    reader::MakeScoreboardBlock("(B)INVALIDDATE@0000");
const rt::Value kRangeCheckBlock =
    reader::MakeScoreboardBlock("(B)RANGECHECK@0002");
const rt::Value kEmptyPicture = std::string();
// The runtime's own ordering, so numbers, dates and strings compare as they
// do everywhere else (and a type mismatch raises the usual error).
constexpr std::string_view kOutOfRangeText =
    "{|value, low, high| value < low .OR. value > high}";

// Compiled on the first range check rather than at static initialization, then kept for every
// later call.
const rt::Value& OutOfRangeBlock() {
  static const rt::Value block = rt::MacroEval(kOutOfRangeText);
  return block;
}

// Called after each user block runs, since that block may have drawn over the insert indicator.
void CallDispScoreboard() { reader::CallHere("DISPSCOREBOARD", &DispScoreboard); }

// An empty picture gives the value's default text; LTRIM then drops its leading blanks.
rt::Value LtrimTransform(const rt::Value& v) {
  return rt::Call("LTRIM", {rt::Call("TRANSFORM", {v, kEmptyPicture})});
}

}  // namespace

rt::Value GetPreValidate(rt::Frame& frame) {
  const rt::Value& get = frame.arg(0);
  RT_LINE(frame);
  reader::Status();
  rt::Value result = true;
  RT_LINE(frame);
  rt::Value pre = rt::Send(get, "preBlock");
  if (pre.is_block()) {
    RT_LINE(frame);
    // `updated` is saved and restored around the pre block, so any change the block makes to it is
    // undone.
    rt::Value saved_updated = reader::StatusVar("updated");
    result = rt::Eval(pre, {get});
    RT_LINE(frame);
    rt::Send(get, "display");
    CallDispScoreboard();
    reader::SetStatusVar("updated", saved_updated);
  }
  RT_LINE(frame);
  // A killed read overrides the block's result: the get fails and is marked for escape. A false
  // result marks a skipped field; anything else clears the exit state.
  if (reader::ReadKilled()) {
    result = false;
    reader::SetExitState(get, kExitEscape);
  } else if (reader::IsFalse(result)) {
    reader::SetExitState(get, kExitWhen);
  } else {
    reader::SetExitState(get, kExitNone);
  }
  return result;
}

rt::Value GetPostValidate(rt::Frame& frame) {
  const rt::Value& get = frame.arg(0);
  RT_LINE(frame);
  // A get that escaped or no longer has focus passes without any check.
  if (reader::ExitStateOf(get) == kExitEscape) return true;
  if (!rt::Send(get, "hasFocus").is_true()) return true;
  RT_LINE(frame);
  // An impossible date sends the cursor home and shows the message; returning false keeps the
  // cursor in the field.
  if (rt::Send(get, "badDate").is_true()) {
    RT_LINE(frame);
    rt::Send(get, "home");
    reader::CallHere("INVALIDDATE", &InvalidDate);
    CallDispScoreboard();
    return false;
  }
  RT_LINE(frame);
  rt::Value result = true;
  reader::Status();
  // A changed buffer is assigned to the variable, and `updated` is set before the post block runs.
  if (rt::Send(get, "changed").is_true()) {
    RT_LINE(frame);
    rt::Send(get, "_assign");
    reader::SetStatusVar("updated", true);
  }
  RT_LINE(frame);
  rt::Send(get, "Reset");
  rt::Value post = rt::Send(get, "postBlock");
  if (post.is_block()) {
    RT_LINE(frame);
    rt::Value saved_updated = reader::StatusVar("updated");
    rt::Value row = rt::Send(get, "row");
    rt::Value col = rt::Send(get, "col");
    rt::Value buffer = rt::Send(get, "buffer");
    // The cursor sits just after the buffer text while the post block runs; for example, column 10
    // with buffer "abc" gives column 13. A buffer that is not a string adds 0.
    double width = buffer.is_string() ? buffer.str().size() : 0;
    rt::Call("SETPOS", {row, col.num() + width});
    RT_LINE(frame);
    result = rt::Eval(post, {get});
    RT_LINE(frame);
    rt::Call("SETPOS", {row, col});
    CallDispScoreboard();
    rt::Send(get, "updateBuffer");
    reader::SetStatusVar("updated", saved_updated);
    RT_LINE(frame);
    // A read killed inside the post block marks escape and forces true, so the field can be left.
    if (reader::ReadKilled()) {
      reader::SetExitState(get, kExitEscape);
      result = true;
    }
  }
  return result;
}

rt::Value InvalidDate(rt::Frame& frame) {
  RT_LINE(frame);
  if (!rt::SettingIsOn(rt::kSetScoreboard)) return rt::Value();
  RT_LINE(frame);
  // The blank length is taken from message 9's own text, so the blanking covers exactly what was
  // shown.
  reader::ShowScoreboardMessageAndWait(kInvalidDateBlock, kMsgInvalidDate,
                                       rt::NationMsg(kMsgInvalidDate).size());
  return rt::Value();
}

rt::Value RangeCheck(rt::Frame& frame) {
  const rt::Value& get = frame.arg(0);
  const rt::Value& low = frame.arg(1);
  const rt::Value& high = frame.arg(2);
  RT_LINE(frame);
  // An unchanged field passes, whatever its value.
  if (!rt::Send(get, "changed").is_true()) return true;
  RT_LINE(frame);
  rt::Value value = rt::Send(get, "varGet");
  // A value inside [low, high], ends included, passes.
  if (!rt::Eval(OutOfRangeBlock(), {value, low, high}).is_true()) return true;
  RT_LINE(frame);
  if (rt::SettingIsOn(rt::kSetScoreboard)) {
    // For example, low 1 and high 10 give message 10, then "1", then message 11, then "10".
    std::string message = rt::NationMsg(kMsgRangeFrom) +
                          LtrimTransform(low).str() +
                          rt::NationMsg(kMsgRangeTo) +
                          LtrimTransform(high).str();
    RT_LINE(frame);
    reader::ShowScoreboardMessageAndWait(kRangeCheckBlock, message, message.size());
  }
  // An out-of-range value fails even when the scoreboard is off and nothing was shown.
  return false;
}

}  // namespace vornex
