// Table text to UTF-8 for dbftool dump.
#include "tools/code_page_text.h"

#include <iconv.h>

#include <cstdio>

#include "runtime/console/cp1252.h"

namespace dbftool {
namespace {

// The code-page marks a table header may carry, each with the name the
// system converter (iconv) knows the code page by; nullptr when it has none.
struct MarkEntry {
  uint8_t mark;
  int code_page;
  const char* converter;
};
// Searched linearly by the constructor. An entry with a null converter, other than 1252, ends in
// problem(), and its text is then kept as stored.
constexpr MarkEntry kMarks[] = {
    {0x01, 437, "CP437"},        {0x02, 850, "CP850"},
    {0x03, 1252, nullptr},       {0x04, 10000, "MACINTOSH"},
    {0x64, 852, "CP852"},        {0x69, 620, nullptr},
    {0x6B, 857, "CP857"},        {0x67, 861, "CP861"},
    {0x66, 865, "CP865"},        {0x65, 866, "CP866"},
    {0x68, 895, nullptr},        {0x6A, 737, "CP737"},
    {0xC8, 1250, "CP1250"},      {0xC9, 1251, "CP1251"},
    {0xCB, 1253, "CP1253"},      {0xCA, 1254, "CP1254"},
    {0x7D, 1255, "CP1255"},      {0x7E, 1256, "CP1256"},
    {0x7C, 874, "WINDOWS-874"},  {0x7B, 932, "CP932"},
    {0x7A, 936, "CP936"},        {0x79, 949, "CP949"},
    {0x78, 950, "CP950"},        {0x98, 10006, nullptr},
    {0x96, 10007, "CP10007"},    {0x97, 10029, "MAC-CENTRALEUROPE"},
};

// Mark 0x7b gives "0x7B".
std::string MarkText(uint8_t mark) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", mark);
  return buf;
}

}  // namespace

// An unknown mark leaves code_page_ at 0 and sets problem. Mark 0 and mark 0x03 both end with no
// converter, which AppendUtf8 takes as the built-in 1252 conversion. A failed iconv_open keeps the
// code page number but sets problem.
CodePageText::CodePageText(uint8_t mark) {
  if (mark == 0) {
    code_page_ = 1252;  // not marked: the runtime's own code page
    return;
  }
  const MarkEntry* entry = nullptr;
  for (const MarkEntry& e : kMarks) {
    if (e.mark == mark) entry = &e;
  }
  if (entry == nullptr) {
    problem_ = "code-page mark " + MarkText(mark) + " names no code page this tool knows";
    return;
  }
  code_page_ = entry->code_page;
  if (code_page_ == 1252) return;
  iconv_t cd = entry->converter ? iconv_open("UTF-8", entry->converter) : iconv_t(-1);
  if (cd == iconv_t(-1)) {
    problem_ = "code page " + std::to_string(code_page_) + " (mark " + MarkText(mark) +
               ") cannot be converted on this system";
    return;
  }
  converter_ = cd;
}

CodePageText::~CodePageText() {
  if (converter_ != nullptr) iconv_close(static_cast<iconv_t>(converter_));
}

bool CodePageText::AppendUtf8(std::string_view bytes, std::string* out) {
  if (!problem_.empty()) {
    out->append(bytes);
    return false;
  }
  if (converter_ == nullptr) {
    out->append(rt::console::Cp1252ToUtf8(bytes));
    return true;
  }
  auto cd = static_cast<iconv_t>(converter_);
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // a fresh shift state
  // Each input byte gives at most 4 UTF-8 bytes, and the extra room is for the closing flush: 3
  // input bytes get a 20-byte buffer.
  std::string converted(bytes.size() * 4 + 8, '\0');
  char* in = const_cast<char*>(bytes.data());
  size_t in_left = bytes.size();
  char* to = converted.data();
  size_t to_left = converted.size();
  // The second call flushes any shift state. If either call fails, the partial result is dropped
  // and the whole input is appended as stored.
  if (iconv(cd, &in, &in_left, &to, &to_left) == static_cast<size_t>(-1) ||
      iconv(cd, nullptr, nullptr, &to, &to_left) == static_cast<size_t>(-1)) {
    out->append(bytes);
    return false;
  }
  // to_left is the room left unused, so this appends exactly what was written.
  out->append(converted.data(), converted.size() - to_left);
  return true;
}

}  // namespace dbftool
