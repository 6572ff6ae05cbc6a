// dbftool dump: the text of one stored field, for every field type the
// table format knows (doc/dbf_format.md, "How dump shows a field").  Works
// on the record's bytes, so a binary field (I, Y, T, B, ...) never cuts the
// row at a NUL byte and no field is ever dropped.
#ifndef TOOLS_FIELD_TEXT_H_
#define TOOLS_FIELD_TEXT_H_

#include <string>

#include "runtime/tables/dbf_header.h"

namespace dbftool {

struct FieldText {
  std::string text;
  // True when `text` holds bytes taken from the record (in the table's code
  // page), false when it is ASCII made here (numbers, dates, hex).
  bool from_record = false;
  // Set when the value is shown in hex: the field and why (a type dump does
  // not know, bytes that are not a value of the field's type).  The same
  // field always gives the same warning, so callers can print it once.
  std::string warning;
};

// The text of `field` in `record` (the record's bytes, deletion flag first).
FieldText RenderField(const rt::tables::DbfField& field, const char* record);

}  // namespace dbftool

#endif  // TOOLS_FIELD_TEXT_H_
