// The text of a stored field for dbftool dump.
#include "tools/field_text.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "runtime/api/value.h"
#include "runtime/tables/dbf_field.h"

namespace dbftool {
namespace {

using rt::tables::DbfField;

uint64_t LittleEndian(const char* p, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

std::string_view Trimmed(const char* p, size_t n) {
  size_t b = 0, e = n;
  while (b < e && (p[b] == ' ' || p[b] == '\0')) ++b;
  while (e > b && (p[e - 1] == ' ' || p[e - 1] == '\0')) --e;
  return std::string_view(p + b, e - b);
}

bool AllBlanks(const char* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (p[i] != ' ') return false;
  }
  return true;
}

FieldText Made(std::string text) { return FieldText{std::move(text), false, ""}; }
FieldText Stored(std::string_view text) { return FieldText{std::string(text), true, ""}; }

std::string Hex(const char* p, size_t n) {
  std::string hex = "0x";
  char buf[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned char>(p[i]));
    hex += buf;
  }
  return hex;
}

FieldText InHex(const DbfField& f, const char* p, const std::string& why) {
  return FieldText{Hex(p, f.length), false,
                   "field " + f.name + " (type " + std::string(1, f.type) + ", " +
                       std::to_string(f.length) + " bytes) " + why + "; shown in hex"};
}

std::string IsoDate(rt::Date d) {
  const std::string s = rt::DateToDtos(d);
  return s.substr(0, 4) + "-" + s.substr(4, 2) + "-" + s.substr(6, 2);
}

// D: YYYYMMDD shown as YYYY-MM-DD.  Blanks, zeros or NULs are the empty
// date; other text that is not a date is shown as stored.
FieldText DateText(const DbfField& f, const char* record) {
  const char* p = record + f.offset;
  if (f.length == 8) {
    const rt::Value v = rt::tables::DecodeField(f, record);
    if (!v.date().empty()) return Made(IsoDate(v.date()));
  }
  const std::string_view text = Trimmed(p, f.length);
  if (text.find_first_not_of('0') == std::string_view::npos) return Made("");
  return Stored(text);
}

// L: T or F; blank, '?' and NUL (not set) show as nothing; another byte as
// stored.
FieldText LogicalText(const char* p) {
  switch (p[0]) {
    case 'T': case 't': case 'Y': case 'y':
      return Made("T");
    case 'F': case 'f': case 'N': case 'n':
      return Made("F");
    case ' ': case '?': case '\0':
      return Made("");
    default:
      return Stored(std::string_view(p, 1));
  }
}

// M, G, P (and B of the classic dialects): the block number of the value in
// the memo file, which dump does not read; none (0 or blanks) shows as
// nothing.  Stored as decimal text, or as a 4-byte integer in the later
// variant.
FieldText BlockText(const DbfField& f, const char* p) {
  if (f.length == 4) {
    const uint64_t block = LittleEndian(p, 4);
    return Made(block == 0 || AllBlanks(p, 4) ? "" : std::to_string(block));
  }
  const std::string_view text = Trimmed(p, f.length);
  if (text.find_first_not_of('0') == std::string_view::npos) return Made("");
  return Stored(text);
}

// Y: a signed 64-bit count of ten-thousandths.
std::string CurrencyText(int64_t v) {
  const uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%llu.%04llu", v < 0 ? "-" : "",
                static_cast<unsigned long long>(magnitude / 10000),
                static_cast<unsigned long long>(magnitude % 10000));
  return buf;
}

// T: the day number (Julian day) and the milliseconds since midnight, two
// 32-bit integers.  Both zero is the empty date-time.
FieldText DateTimeText(const DbfField& f, const char* p) {
  const auto day = static_cast<int32_t>(LittleEndian(p, 4));
  const auto ms = static_cast<int32_t>(LittleEndian(p + 4, 4));
  if (day == 0 && ms == 0) return Made("");
  static const int32_t kFirst = rt::MakeDate(1, 1, 1).day;
  static const int32_t kLast = rt::MakeDate(9999, 12, 31).day;
  if (day < kFirst || day > kLast || ms < 0 || ms >= 86400000) {
    return InHex(f, p, "holds a value that is not a date-time");
  }
  char time[16];
  std::snprintf(time, sizeof time, " %02d:%02d:%02d", ms / 3600000, ms / 60000 % 60,
                ms / 1000 % 60);
  std::string text = IsoDate(rt::Date{day}) + time;
  if (ms % 1000 != 0) {
    std::snprintf(time, sizeof time, ".%03d", ms % 1000);
    text += time;
  }
  return Made(text);
}

// The binary types of the later variant, by their fixed widths.
FieldText BinaryText(const DbfField& f, const char* p) {
  if (AllBlanks(p, f.length)) return Made("");  // a blank appended record
  switch (f.type) {
    case 'I':
      return Made(std::to_string(static_cast<int32_t>(LittleEndian(p, 4))));
    case 'Y':
      return Made(CurrencyText(static_cast<int64_t>(LittleEndian(p, 8))));
    case 'T':
      return DateTimeText(f, p);
    case 'B': {
      const uint64_t bits = LittleEndian(p, 8);
      double d;
      std::memcpy(&d, &bits, sizeof d);
      return Made(rt::NumberToText(d));
    }
    default:
      return InHex(f, p, "has a type dump does not know");
  }
}

}  // namespace

FieldText RenderField(const DbfField& f, const char* record) {
  const char* p = record + f.offset;
  switch (f.type) {
    case 'C': {
      size_t n = f.length;
      while (n > 0 && p[n - 1] == ' ') --n;
      return Stored(std::string_view(p, n));
    }
    case 'N':
    case 'F':
      return Stored(Trimmed(p, f.length));
    case 'D':
      return DateText(f, record);
    case 'L':
      return LogicalText(p);
    case 'M':
    case 'G':
    case 'P':
      return BlockText(f, p);
    case 'I':
      if (f.length == 4) return BinaryText(f, p);
      break;
    case 'Y':
    case 'T':
      if (f.length == 8) return BinaryText(f, p);
      break;
    case 'B':
      // An 8-byte double in the later variant; a memo block number (10
      // digits) in the classic dialects.
      return f.length == 8 ? BinaryText(f, p) : BlockText(f, p);
    case '0':
      // The later variant's hidden null-flag bits: shown as they are.
      return Made(Hex(p, f.length));
    default:
      return InHex(f, p, "has a type dump does not know");
  }
  return InHex(f, p, "has an unexpected width for its type");
}

}  // namespace dbftool
