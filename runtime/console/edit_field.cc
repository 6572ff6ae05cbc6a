// The editing logic of an edit field (see edit_field.h).
#include "runtime/console/edit_field.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace rt {

namespace {

unsigned char Byte(char c) { return static_cast<unsigned char>(c); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Letters of the single-byte code page: ASCII plus the accented letters.
bool IsLetter(char c) {
  unsigned char b = Byte(c);
  if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) return true;
  // Every byte from 0xC0 up counts as a letter except 0xD7 and 0xF7; below 0xC0 only ASCII letters
  // and the seven bytes tested next are letters.
  if (b >= 0xC0 && b != 0xD7 && b != 0xF7) return true;
  return b == 0x8A || b == 0x8C || b == 0x8E || b == 0x9A || b == 0x9C ||
         b == 0x9E || b == 0x9F;
}

// Upper-cases within the same single-byte code page: ASCII and 0xE0–0xFE (except 0xF7) move down
// 32, the three bytes 0x9A, 0x9C and 0x9E move down 16, and 0xFF becomes 0x9F, so each lower-case
// letter of IsLetter maps onto its upper-case partner.
char ToUpper(char c) {
  unsigned char b = Byte(c);
  if (b >= 'a' && b <= 'z') return static_cast<char>(b - 32);
  if (b >= 0xE0 && b <= 0xFE && b != 0xF7) return static_cast<char>(b - 32);
  if (b == 0x9A || b == 0x9C || b == 0x9E) return static_cast<char>(b - 16);
  if (b == 0xFF) return static_cast<char>(0x9F);
  return c;
}

// Folds only ASCII; format letters are compared case-blind with it.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool IsDatePart(char c) {
  char l = Lower(c);
  return l == 'd' || l == 'm' || l == 'y';
}

// One run of the same date letter in a format: its place and which part.
struct DateRun {
  size_t start;
  size_t length;
  char part;  // 'd', 'm' or 'y'
};

// Splits a format into maximal runs of one date letter, case-blind, and skips every other
// character; "dd/MM/yyyy" gives {0,2,'d'}, {3,2,'m'}, {6,4,'y'}.
std::vector<DateRun> DateRuns(std::string_view format) {
  std::vector<DateRun> runs;
  for (size_t i = 0; i < format.size();) {
    if (!IsDatePart(format[i])) {
      ++i;
      continue;
    }
    char part = Lower(format[i]);
    size_t j = i;
    while (j < format.size() && Lower(format[j]) == part) ++j;
    runs.push_back({i, j - i, part});
    i = j;
  }
  return runs;
}

// Tells which template characters are editable positions for each value type; a character field
// accepts all eight mask letters.
bool IsMaskChar(char type, char c) {
  switch (type) {
    case EditField::kNumeric:
      return c == '9' || c == '#';
    case EditField::kDate:
      return c == '9';
    case EditField::kLogical:
      return c == 'L' || c == 'Y';
    default:
      return c == '9' || c == '#' || c == 'A' || c == 'N' || c == 'X' ||
             c == '!' || c == 'L' || c == 'Y';
  }
}

}  // namespace

// Dates as text ---------------------------------------------------------------

std::string FixedDateFormat(std::string_view format) {
  // Widens the runs so every date fills a fixed width: one-letter day and month runs become two
  // letters, and each run keeps the case of its first letter, so "d/M/yyy" becomes "dd/MM/yyyy".
  std::string fixed;
  size_t at = 0;
  for (const DateRun& run : DateRuns(format)) {
    fixed.append(format.substr(at, run.start - at));
    size_t length = run.length;
    if (run.part == 'y') {
      // A year run is two letters when it had one or two and four otherwise, so "yyy" and "yyyyy"
      // both become "yyyy".
      length = length <= 2 ? 2 : 4;
    } else if (length < 2) {
      length = 2;
    }
    fixed.append(length, format[run.start]);
    at = run.start + run.length;
  }
  fixed.append(format.substr(at));
  return fixed;
}

int YearFromEpoch(int yy, int epoch) {
  // Puts yy into the epoch's century, then moves it up a century if that lands before the epoch;
  // with epoch 1950, yy 49 gives 1949 and then 2049, while yy 50 stays 1950.
  int year = epoch - epoch % 100 + yy;
  if (year < epoch) year += 100;
  return year;
}

std::string FormatDateText(Date d, std::string_view format) {
  std::string text(format);
  int year = 0, month = 0, day = 0;
  if (!d.empty()) SplitDate(d, &year, &month, &day);
  for (const DateRun& run : DateRuns(format)) {
    int number = run.part == 'd' ? day : run.part == 'm' ? month : year;
    // Digits are written from the right, so a run shorter than the number keeps its low digits:
    // year 2024 in "yy" shows "24". An empty date blanks every run and keeps the separators of the
    // format.
    for (size_t k = run.length; k-- > 0;) {
      text[run.start + k] = d.empty() ? ' ' : static_cast<char>('0' + number % 10);
      number /= 10;
    }
  }
  return text;
}

DateTextKind ParseDateText(std::string_view text, std::string_view format,
                           int epoch, Date* out) {
  // Month and day start at 1, so a format without a day or month run still builds a date.
  int parts[3] = {0, 1, 1};  // year, month, day
  bool have_year = false;
  int blank_runs = 0, filled_runs = 0;
  bool bad = false;
  std::vector<DateRun> runs = DateRuns(format);
  for (const DateRun& run : runs) {
    std::string piece;
    for (size_t k = 0; k < run.length; ++k) {
      size_t i = run.start + k;
      // Text shorter than the format reads as blanks there.
      piece += i < text.size() ? text[i] : ' ';
    }
    size_t first = piece.find_first_not_of(' ');
    if (first == std::string::npos) {
      ++blank_runs;
      continue;
    }
    ++filled_runs;
    size_t last = piece.find_last_not_of(' ');
    // Ten or more characters between the first and last non-blank fail at once, which keeps the
    // number below one billion while it is accumulated.
    if (last - first >= 9) {  // more digits than any date part has
      bad = true;
      continue;
    }
    int number = 0;
    for (size_t k = first; k <= last; ++k) {
      if (!IsDigit(piece[k])) {
        bad = true;
        break;
      }
      number = number * 10 + (piece[k] - '0');
    }
    if (run.part == 'y') {
      // A year typed with one or two digits is read by the epoch, as CTOD
      // reads it.
      parts[0] = last - first + 1 <= 2 ? YearFromEpoch(number, epoch) : number;
      have_year = true;
    } else {
      parts[run.part == 'm' ? 1 : 2] = number;
    }
  }
  if (filled_runs == 0) return DateTextKind::kEmpty;
  // A date with some runs filled and others blank is invalid rather than empty; a space or other
  // non-digit between digits also makes it invalid.
  if (bad || blank_runs > 0) return DateTextKind::kInvalid;
  // A format without a year takes the current year.
  if (!have_year) {
    int y, m, d;
    SplitDate(Today(), &y, &m, &d);
    parts[0] = y;
  }
  Date date = MakeDate(parts[0], parts[1], parts[2]);
  // An empty date from MakeDate is reported as invalid and leaves *out untouched.
  if (date.empty()) return DateTextKind::kInvalid;
  *out = date;
  return DateTextKind::kValid;
}

// Layout ---------------------------------------------------------------------

bool EditField::CanEdit(const Value& v) {
  return v.is_string() || v.is_number() || v.is_date() || v.is_logical();
}

void EditField::ParsePicture(std::string_view picture, const Value& v,
                             const DateSettings& dates) {
  // The flags are cleared on every parse so that a new picture drops those of the old one.
  upper_ = raw_literals_ = clear_first_ = false;
  std::string_view tmpl = picture;
  // Flags run from '@' to the first blank and the template follows it; "@!K 999" sets upper_ and
  // clear_first_ with template "999", while "@R" without a blank leaves no template.
  if (!picture.empty() && picture[0] == '@') {
    size_t blank = picture.find(' ');
    std::string_view flags = picture.substr(1, blank == std::string_view::npos
                                                   ? std::string_view::npos
                                                   : blank - 1);
    for (char f : flags) {
      char u = ToUpper(f);
      if (u == '!') upper_ = true;
      if (u == 'R') raw_literals_ = true;
      if (u == 'K') clear_first_ = true;
    }
    tmpl = blank == std::string_view::npos ? std::string_view()
                                           : picture.substr(blank + 1);
  }
  type_ = v.type_letter();
  switch (type_) {
    case kDate:
      // The layout always follows the date format in force, so the buffer
      // reads back the way DTOC writes it.
      date_format_ = FixedDateFormat(dates.format);
      epoch_ = dates.epoch;
      template_.clear();
      // Each date letter becomes a '9', so "dd/mm/yyyy" gives "99/99/9999"; a template given in
      // the picture plays no part here.
      for (char c : date_format_) template_ += IsDatePart(c) ? '9' : c;
      break;
    case kLogical:
      // A logical field has one position; it is 'Y' only when the template starts with 'Y' or 'y'.
      template_.assign(1, (!tmpl.empty() && ToUpper(tmpl[0]) == 'Y') ? 'Y' : 'L');
      break;
    case kNumeric:
      if (!tmpl.empty()) {
        template_ = tmpl;
      } else {
        // Ten integer positions, more when the value needs them.
        double n = v.num();
        size_t digits = 10;
        if (std::isfinite(n)) {
          // 400 bytes hold any finite double printed without decimals (at most 309 digits and a
          // sign). The sign counts toward the width, so -12345678901 needs 12 positions.
          char text[400];
          std::snprintf(text, sizeof text, "%.0f", std::trunc(n));
          digits = std::max(digits, std::string_view(text).size());
        }
        template_ = std::string(digits, '9');
        // Only a value with a fraction gets two decimal positions: 3.5 gives "9999999999.99".
        if (std::isfinite(n) && n != std::floor(n)) template_ += ".99";
      }
      break;
    default: {
      template_ = tmpl;
      const std::string& s = v.str();
      if (template_.empty()) template_ = std::string(s.size(), 'X');
      // A template shorter than the value would cut the variable when the
      // field is assigned; the rest of the value stays editable as "X".
      size_t editable = 0;
      for (char c : template_) editable += IsMaskChar(type_, c) ? 1 : 0;
      // With R the literals are not part of the value, so only editable positions hold its
      // characters; without R each buffer position holds the value character at the same index.
      // For template "(999)" and an eight-character value, three X are added without R and five
      // with it.
      size_t room = raw_literals_ ? editable : template_.size();
      if (s.size() > room) template_ += std::string(s.size() - room, 'X');
      break;
    }
  }
  slots_.clear();
  has_point_ = false;
  decimal_slot_ = 0;
  // slots_ lists the buffer indices of the editable positions in order; decimal_slot_ is the
  // number of slots before the first '.', so "9,999.99" gives slots {0,2,3,4,6,7} and
  // decimal_slot_ 4.
  for (size_t i = 0; i < template_.size(); ++i) {
    if (type_ == kNumeric && template_[i] == '.' && !has_point_) {
      has_point_ = true;
      decimal_slot_ = static_cast<int>(slots_.size());
    }
    if (IsMaskChar(type_, template_[i])) slots_.push_back(static_cast<int>(i));
  }
  // Without a point every slot is in the integer part, which is also the case for every type other
  // than numeric.
  if (!has_point_) decimal_slot_ = static_cast<int>(slots_.size());
}

bool EditField::Editable(size_t i) const {
  return i < template_.size() && IsMaskChar(type_, template_[i]);
}

// Writes `digits` (a sign and digits) right-aligned into the integer
// positions, with a separator at each "," that has a digit to its left.
bool EditField::LayOutInteger(std::string_view digits, std::string* buf) const {
  // Without integer positions the layout succeeds only when there is nothing to write.
  if (decimal_slot_ == 0) return digits.empty();
  int first = slots_[0];
  int last = slots_[decimal_slot_ - 1];
  size_t left = digits.size();
  auto digit_left = [&] {
    for (size_t k = 0; k < left; ++k)
      if (IsDigit(digits[k])) return true;
    return false;
  };
  // Walking right to left, "1234" in "9,999" gives "1,234" and "12" gives "   12"; a sign takes a
  // position but is no digit, so "-5" shows no separator. Literals other than ',' keep what the
  // template set.
  for (int p = last; p >= first; --p) {
    if (Editable(p)) {
      (*buf)[p] = left > 0 ? digits[--left] : ' ';
    } else if (template_[p] == ',') {
      (*buf)[p] = digit_left() ? ',' : ' ';
    }
  }
  // False when digits are left over, that is when the number is too wide for the integer
  // positions.
  return left == 0;
}

std::string EditField::LayOut(const Value& v) const {
  std::string buf = template_;
  // Editable positions start blank and literals show as in the template.
  for (int s : slots_) buf[s] = ' ';
  switch (type_) {
    case kDate:
      return FormatDateText(v.date(), date_format_);
    case kLogical:
      if (template_[0] == 'Y') return v.logical() ? "Y" : "N";
      return v.logical() ? "T" : "F";
    case kNumeric: {
      int decimals = static_cast<int>(slots_.size()) - decimal_slot_;
      double n = v.num();
      bool fits = std::isfinite(n);
      std::string int_part, dec_part;
      if (fits) {
        // The first call only measures; %.*f rounds to the decimal positions, so 3.14159 under
        // "999.99" gives "3.14".
        std::string s(std::snprintf(nullptr, 0, "%.*f", decimals, n), '\0');
        std::snprintf(s.data(), s.size() + 1, "%.*f", decimals, n);
        size_t dot = s.find('.');
        int_part = s.substr(0, dot);
        if (dot != std::string::npos) dec_part = s.substr(dot + 1);
        // Without integer positions a zero integer part is simply not shown.
        if (decimal_slot_ == 0 && int_part == "0") int_part.clear();
        fits = LayOutInteger(int_part, &buf);
      }
      if (!fits) {
        // A number that does not fit shows '*' in every editable position with the literals kept,
        // so 12345 under "999" shows "***".
        for (int s : slots_) buf[s] = '*';
        return buf;
      }
      for (size_t k = 0; k < dec_part.size(); ++k)
        buf[slots_[decimal_slot_ + k]] = dec_part[k];
      return buf;
    }
    default: {
      const std::string& s = v.str();
      if (raw_literals_) {
        for (size_t k = 0; k < slots_.size() && k < s.size(); ++k)
          buf[slots_[k]] = s[k];
      } else {
        // Without R a literal position shows the template literal and hides the value character at
        // that index.
        for (int p : slots_)
          if (static_cast<size_t>(p) < s.size()) buf[p] = s[p];
      }
      return buf;
    }
  }
}

void EditField::Load(const Value& v, std::string_view picture,
                     const DateSettings& dates) {
  ParsePicture(picture, v, dates);
  buffer_ = LayOut(v);
  loaded_value_ = v;
  // Once TakeFocus has run, a later Load keeps original_, original_value_ and changed_, so Undo
  // still goes back to the value the focus began with.
  if (!focus_taken_) {
    original_ = buffer_;
    original_value_ = v;
    changed_ = false;
  }
  type_out_ = false;
  // pos_ is 1-based; it starts on the first editable position.
  pos_ = slots_.empty() ? 1 : slots_[0] + 1;
}

void EditField::Reload(const Value& v, std::string_view picture,
                       const DateSettings& dates) {
  // Reloading keeps the cursor and the flags; Normalize then puts the cursor back on an editable
  // position in case the new layout moved them.
  int pos = pos_;
  bool changed = changed_, type_out = type_out_;
  Load(v, picture, dates);
  pos_ = pos;
  changed_ = changed;
  type_out_ = type_out;
  Normalize();
}

void EditField::TakeFocus() {
  focus_taken_ = true;
  original_ = buffer_;
  // A buffer that does not read as a value, such as an impossible date, falls back on the value
  // last loaded.
  if (!BufferValue(&original_value_)) original_value_ = loaded_value_;
  changed_ = false;
  // A field without a single editable position is typed full already.
  type_out_ = slots_.empty();
  pos_ = slots_.empty() ? 1 : slots_[0] + 1;
}

void EditField::set_buffer(std::string_view text) {
  // Assigned text is cut or padded with spaces to the current width, so it never changes the
  // field's width.
  std::string b(text.substr(0, buffer_.size()));
  b.resize(buffer_.size(), ' ');
  buffer_ = std::move(b);
}

// Buffer to value --------------------------------------------------------------

bool EditField::BufferValue(Value* out) const {
  switch (type_) {
    case kDate: {
      Date d;
      DateTextKind kind = ParseDateText(buffer_, date_format_, epoch_, &d);
      if (kind == DateTextKind::kInvalid) return false;
      *out = kind == DateTextKind::kEmpty ? Date{} : d;
      return true;
    }
    case kLogical: {
      char c = buffer_.empty() ? ' ' : ToUpper(buffer_[0]);
      *out = c == 'T' || c == 'Y';
      return true;
    }
    case kNumeric: {
      std::string int_part, dec_part;
      // Blanks in the integer part are dropped and blanks in the decimals read as zeros; under
      // "9999.99" the buffer "  -3. 5" gives "-3" and "05", hence -3.05.
      for (int k = 0; k < static_cast<int>(slots_.size()); ++k) {
        char c = buffer_[slots_[k]];
        if (k < decimal_slot_) {
          if (c != ' ') int_part += c;
        } else {
          dec_part += c == ' ' ? '0' : c;
        }
      }
      size_t start = 0;
      bool negative = false;
      if (!int_part.empty() && (int_part[0] == '-' || int_part[0] == '+')) {
        negative = int_part[0] == '-';
        start = 1;
      }
      // The leading "0" makes a blank or sign-only integer part read as 0; a sign anywhere but
      // first fails the digit test.
      std::string text = "0";
      for (size_t k = start; k < int_part.size(); ++k) {
        if (!IsDigit(int_part[k])) return false;
        text += int_part[k];
      }
      if (!dec_part.empty()) {
        text += '.';
        for (char c : dec_part) {
          if (!IsDigit(c)) return false;
          text += c;
        }
      }
      double n = std::strtod(text.c_str(), nullptr);
      *out = negative ? -n : n;
      return true;
    }
    default: {
      // Without R the whole buffer, literals included, is the value; with R only the editable
      // positions make it up.
      if (!raw_literals_) {
        *out = buffer_;
        return true;
      }
      std::string s;
      for (int p : slots_) s += buffer_[p];
      *out = s;
      return true;
    }
  }
}

bool EditField::BadDate() const {
  // A blank date is not a bad date; only text that ParseDateText finds invalid is.
  if (type_ != kDate) return false;
  Date d;
  return ParseDateText(buffer_, date_format_, epoch_, &d) ==
         DateTextKind::kInvalid;
}

// Cursor and editing ------------------------------------------------------------

void EditField::Normalize() {
  if (slots_.empty()) {
    pos_ = 1;
    return;
  }
  if (pos_ < 1) {
    MoveToSlot(0);
    return;
  }
  // The cursor moves to the first editable position at or right of it, or to the last one when it
  // is past them all; with slots {0,2,3}, pos 2 becomes 3.
  for (int s : slots_) {
    if (s >= pos_ - 1) {
      pos_ = s + 1;
      return;
    }
  }
  MoveToSlot(static_cast<int>(slots_.size()) - 1);
}

int EditField::CurrentSlot() {
  Normalize();
  for (size_t k = 0; k < slots_.size(); ++k)
    if (slots_[k] == pos_ - 1) return static_cast<int>(k);
  // -1 when pos_ sits on no slot, as in a field without slots.
  return -1;
}

int EditField::SegmentEnd(int slot) const {
  // In a numeric field insert and delete shift only within the integer part or only within the
  // decimals, so digits never cross the point.
  if (type_ == kNumeric && slot < decimal_slot_) return decimal_slot_;
  return static_cast<int>(slots_.size());
}

bool EditField::Accept(int slot, char c, char* stored) const {
  char mask = template_[slots_[slot]];
  char u = ToUpper(c);
  if (mask == 'L' || mask == 'Y') {
    if (u != 'T' && u != 'F' && u != 'Y' && u != 'N') return false;
    *stored = mask == 'L' ? u : (u == 'T' || u == 'Y') ? 'Y' : 'N';
    return true;
  }
  *stored = c;
  // A space is accepted in every position that is not logical.
  if (c == ' ') return true;
  bool integer_part = slot < decimal_slot_;
  bool ok = false;
  switch (mask) {
    case '9':
      // In a numeric field '-' goes only into the integer part; elsewhere '9' takes digits only.
      ok = IsDigit(c) || (type_ == kNumeric && integer_part && c == '-');
      break;
    case '#':
      ok = IsDigit(c) || ((c == '-' || c == '+') &&
                          (type_ != kNumeric || integer_part));
      break;
    case 'A':
      ok = IsLetter(c);
      break;
    case 'N':
      ok = IsLetter(c) || IsDigit(c);
      break;
    case '!':
      *stored = u;
      ok = true;
      break;
    default:  // 'X'
      ok = true;
      break;
  }
  // The '@!' flag upper-cases whatever was accepted, digits and signs passing unchanged.
  if (ok && upper_) *stored = ToUpper(*stored);
  return ok;
}

void EditField::ClearAll() {
  for (int s : slots_) buffer_[s] = ' ';
  // A cleared number also loses its separators.
  if (type_ == kNumeric)
    for (size_t i = 0; i < template_.size(); ++i)
      if (template_[i] == ',') buffer_[i] = ' ';
}

void EditField::Type(char c, bool insert) {
  int k = CurrentSlot();
  if (k < 0) {
    type_out_ = true;  // nothing to type into: the field is full already
    return;
  }
  char stored;
  if (!Accept(k, c, &stored)) return;
  // When Fixed() holds, insertion becomes overstrike.
  if (Fixed()) insert = false;
  // A new number (or a K field) replaces the old one when typing starts on
  // the first position.
  if ((type_ == kNumeric || clear_first_) && !changed_ && k == 0) ClearAll();
  if (insert) {
    // Insertion shifts the rest of the segment right and loses the character at its end.
    for (int j = SegmentEnd(k) - 1; j > k; --j)
      buffer_[slots_[j]] = buffer_[slots_[j - 1]];
  }
  buffer_[slots_[k]] = stored;
  changed_ = true;
  if (k + 1 < static_cast<int>(slots_.size())) {
    MoveToSlot(k + 1);
    type_out_ = false;
  } else {
    // Typing on the last position sets type_out_ and leaves the cursor there.
    type_out_ = true;
  }
}

void EditField::Insert(char c) { Type(c, true); }
void EditField::Overstrike(char c) { Type(c, false); }

void EditField::Right() {
  int k = CurrentSlot();
  type_out_ = false;
  if (k >= 0 && k + 1 < static_cast<int>(slots_.size())) MoveToSlot(k + 1);
}

void EditField::Left() {
  int k = CurrentSlot();
  type_out_ = false;
  if (k > 0) MoveToSlot(k - 1);
}

int EditField::WordRightSlot(int slot) const {
  int n = static_cast<int>(slots_.size());
  // Skips the rest of the current word and then the blanks; -1 when no word follows.
  int j = slot;
  while (j < n && !Blank(j)) ++j;
  while (j < n && Blank(j)) ++j;
  return j < n ? j : -1;
}

int EditField::WordLeftSlot(int slot) const {
  // Steps back over blanks, then to the start of the word before, never below slot 0.
  int j = slot - 1;
  while (j >= 0 && Blank(j)) --j;
  while (j > 0 && !Blank(j - 1)) --j;
  return std::max(j, 0);
}

void EditField::WordRight() {
  int k = CurrentSlot();
  if (k < 0) return;
  int j = WordRightSlot(k);
  // With no word to the right the cursor goes to the end instead.
  if (j < 0) {
    End();
  } else {
    MoveToSlot(j);
    type_out_ = false;
  }
}

void EditField::WordLeft() {
  int k = CurrentSlot();
  type_out_ = false;
  if (k > 0) MoveToSlot(WordLeftSlot(k));
}

void EditField::Home() {
  Normalize();
  type_out_ = false;
  if (!slots_.empty()) MoveToSlot(0);
}

void EditField::End() {
  int k = CurrentSlot();
  type_out_ = false;
  if (k < 0) return;
  int n = static_cast<int>(slots_.size());
  // A character field ends one past its last non-blank position, capped at the last slot: "ab  "
  // ends on slot 2, an all-blank field on slot 0.
  if (type_ != kCharacter) {
    MoveToSlot(n - 1);
    return;
  }
  int last = n - 1;
  while (last >= 0 && Blank(last)) --last;
  MoveToSlot(std::min(last + 1, n - 1));
}

void EditField::MarkIfChanged(const std::string& before) {
  // changed_ is set only when the buffer really differs, so deleting blanks marks nothing.
  if (buffer_ != before) changed_ = true;
}

void EditField::DeleteSlot(int slot) {
  // With Fixed() the position is blanked in place; otherwise the rest of the segment shifts left
  // and its last position is blanked.
  if (Fixed()) {
    buffer_[slots_[slot]] = ' ';
    return;
  }
  int end = SegmentEnd(slot);
  for (int j = slot; j + 1 < end; ++j) buffer_[slots_[j]] = buffer_[slots_[j + 1]];
  buffer_[slots_[end - 1]] = ' ';
}

void EditField::BackSpace() {
  int k = CurrentSlot();
  type_out_ = false;
  // Nothing happens on the first position.
  if (k <= 0) return;
  std::string before = buffer_;
  DeleteSlot(k - 1);
  MoveToSlot(k - 1);
  MarkIfChanged(before);
}

void EditField::Delete() {
  int k = CurrentSlot();
  type_out_ = false;
  if (k < 0) return;
  std::string before = buffer_;
  DeleteSlot(k);
  MarkIfChanged(before);
}

void EditField::DelWordRight() {
  int k = CurrentSlot();
  type_out_ = false;
  if (k < 0) return;
  std::string before = buffer_;
  int j = WordRightSlot(k);
  // Stops at the start of the next word or the field's end, and never past the end of the current
  // segment.
  int stop = std::min(j < 0 ? static_cast<int>(slots_.size()) : j, SegmentEnd(k));
  for (int count = stop - k; count > 0; --count) {
    if (Fixed())
      buffer_[slots_[k + count - 1]] = ' ';
    else
      DeleteSlot(k);
  }
  MarkIfChanged(before);
}

void EditField::DelWordLeft() {
  int k = CurrentSlot();
  type_out_ = false;
  if (k <= 0) return;
  std::string before = buffer_;
  int t = WordLeftSlot(k);
  // In a numeric field the word ends at the decimal point.
  if (type_ == kNumeric && k >= decimal_slot_ && t < decimal_slot_) t = decimal_slot_;
  for (int count = k - t; count > 0; --count) {
    if (Fixed())
      buffer_[slots_[t + count - 1]] = ' ';
    else
      DeleteSlot(t);
  }
  MoveToSlot(t);
  MarkIfChanged(before);
}

void EditField::DelEnd() {
  int k = CurrentSlot();
  type_out_ = false;
  if (k < 0) return;
  std::string before = buffer_;
  // Blanks every position from the cursor to the end, decimals included.
  for (size_t j = k; j < slots_.size(); ++j) buffer_[slots_[j]] = ' ';
  MarkIfChanged(before);
}

void EditField::CondClear() {
  int k = CurrentSlot();
  type_out_ = false;
  // Clears only a numeric field that is unchanged and has the cursor on its first position.
  if (type_ != kNumeric || k != 0 || changed_) return;
  std::string before = buffer_;
  ClearAll();
  MarkIfChanged(before);
}

void EditField::ToDecPos() {
  int k = CurrentSlot();
  type_out_ = false;
  if (type_ != kNumeric || k < 0) return;
  std::string before = buffer_;
  std::string digits;
  // The non-blank integer characters are gathered and laid out again right-aligned, so "12   .  "
  // under "99999.99" becomes "   12.  "; they came from the integer slots, so they always fit
  // again.
  for (int j = 0; j < decimal_slot_; ++j)
    if (!Blank(j)) digits += buffer_[slots_[j]];
  LayOutInteger(digits, &buffer_);
  MarkIfChanged(before);
  int n = static_cast<int>(slots_.size());
  // The cursor goes to the first decimal, or to the last slot when the template has none.
  if (decimal_slot_ < n)
    MoveToSlot(decimal_slot_);
  else
    MoveToSlot(n - 1);
}

void EditField::Undo() {
  // A value of the field's type is laid out again under the current picture; otherwise the
  // original buffer text is fitted to the current width.
  if (original_value_.type_letter() == type_) {
    buffer_ = LayOut(original_value_);
  } else {
    set_buffer(original_);
  }
  Home();
}

int EditField::PosAt(int screen_col, int field_col) const {
  int offset = screen_col - field_col;
  // Answers the 1-based buffer position under a screen column, or 0 outside the field; with the
  // field at column 10 and width 5, column 12 gives 3 and column 15 gives 0.
  return offset >= 0 && offset < width() ? offset + 1 : 0;
}

}  // namespace rt
