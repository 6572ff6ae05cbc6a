// dbftool dump: the text of a table, stored in the code page its header's
// mark names (doc/dbf_format.md, "Code page"), as UTF-8.
#ifndef TOOLS_CODE_PAGE_TEXT_H_
#define TOOLS_CODE_PAGE_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace dbftool {

class CodePageText {
 public:
  // For a table whose header carries code-page mark `mark`.  Mark 0 (not
  // marked) and 0x03 are code page 1252, the runtime's own; the other
  // marks of the table are converted with the system's converters when it
  // has one for the code page.
  explicit CodePageText(uint8_t mark);
  ~CodePageText();
  CodePageText(const CodePageText&) = delete;
  CodePageText& operator=(const CodePageText&) = delete;

  // The code page's number (1252 for an unmarked table; 0 for an unknown
  // mark).
  int code_page() const { return code_page_; }
  // Why the text cannot be converted (an unknown mark, a code page the
  // system cannot convert); empty when it can.
  const std::string& problem() const { return problem_; }

  // Appends `bytes` as UTF-8 to `out`.  Bytes that do not convert (a
  // multi-byte sequence cut short, a byte the code page leaves undefined)
  // are appended as stored and the call returns false; so does every call
  // when problem() is set.
  bool AppendUtf8(std::string_view bytes, std::string* out);

 private:
  int code_page_ = 0;       // 1252 or another number from the mark table
  void* converter_ = nullptr;  // iconv_t for code pages other than 1252
  std::string problem_;
};

}  // namespace dbftool

#endif  // TOOLS_CODE_PAGE_TEXT_H_
