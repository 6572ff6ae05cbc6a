// The scoreboard and the exit and insert settings.
#include "reader/status_line.h"

#include "reader/read_status.h"
#include "runtime/api/limits.h"

namespace vornex {
namespace {

// The scoreboard spot: each scoreboard message is written at this row and column, and the cursor
// is then put back.
constexpr int kScoreboardRow = 0;
constexpr int kScoreboardCol = 50;
// National message numbers for the insert indicator; DispScoreboard picks one from the insert
// setting.
constexpr int kMsgInsertOn = 7;
constexpr int kMsgInsertOff = 8;

// Body of every scoreboard-message block: (row, col, message).
rt::Value ShowScoreboardMessage(rt::Frame& frame) {
  RT_LINE(frame);
  rt::Call("SETPOS", {kScoreboardRow, kScoreboardCol});
  const rt::Value& message = frame.arg(2);
  RT_LINE(frame);
  // A number is held to a whole number from -1 to 1000000 (NaN gives -1) and shown as that
  // national message, so 7.9 shows message 7.
  if (message.is_number()) {
    rt::Call("DISPOUT",
             {rt::NationMsg(static_cast<int>(rt::ClampWhole(message.num(), -1, 1000000, -1)))});
  } else {
    rt::Call("DISPOUT", {message});
  }
  RT_LINE(frame);
  // Arguments 0 and 1 are the cursor position the caller read before the write, so this puts the
  // cursor back where it was.
  rt::Call("SETPOS", {frame.arg(0), frame.arg(1)});
  return rt::Value();
}

const rt::Value kDispScoreboardBlock =
    reader::MakeScoreboardBlock("(B)DISPSCOREBOARD@0001");

// READEXIT and READINSERT: read the setting, or pass a new value through.
rt::Value ReadOrSetSetting(rt::Frame& frame, int setting) {
  RT_LINE(frame);
  const rt::Value& value = frame.arg(0);
  // Frame::arg returns NIL for a missing argument too, so READEXIT() with no argument reads the
  // setting.
  if (value.is_nil()) return rt::GetSetting(setting);
  RT_LINE(frame);
  // SetSetting returns the previous value, so a set also reports the old one.
  return rt::SetSetting(setting, value);
}

}  // namespace

rt::Value DispScoreboard(rt::Frame& frame) {
  RT_LINE(frame);
  if (!rt::SettingIsOn(rt::kSetScoreboard)) return rt::Value();
  RT_LINE(frame);
  // Row and column are read before the block moves the cursor, so the block can restore them.
  rt::Value row = reader::CursorRow();
  rt::Value col = reader::CursorCol();
  int message =
      rt::SettingIsOn(rt::kSetInsert) ? kMsgInsertOn : kMsgInsertOff;
  RT_LINE(frame);
  rt::Eval(kDispScoreboardBlock, {row, col, message});
  return rt::Value();
}

rt::Value ReadExit(rt::Frame& frame) {
  return ReadOrSetSetting(frame, rt::kSetExit);
}

rt::Value ReadInsert(rt::Frame& frame) {
  return ReadOrSetSetting(frame, rt::kSetInsert);
}

namespace reader {

rt::Value MakeScoreboardBlock(std::string name) {
  return rt::Value(rt::MakeBlock(std::move(name), &ShowScoreboardMessage));
}

void ShowScoreboardMessageAndWait(const rt::Value& block, const rt::Value& message,
                                  size_t length) {
  rt::Eval(block, {CursorRow(), CursorCol(), message});
  // INKEY(0) waits for one key; the key is discarded.
  rt::Call("INKEY", {0});
  // Blanks over the message with `length` spaces, so a short message leaves no leftovers from
  // itself.
  rt::Eval(block, {CursorRow(), CursorCol(), std::string(length, ' ')});
}

rt::Value CursorRow() { return rt::Call("ROW"); }
rt::Value CursorCol() { return rt::Call("COL"); }

}  // namespace reader
}  // namespace vornex
