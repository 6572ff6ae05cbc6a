// The checks DBEOPEN makes on the files the MMWR run will write, before the
// run asks for anything: a file the run cannot use is found while nothing
// has been changed yet.
#ifndef SUPPORT_TABLE_CHECKS_H_
#define SUPPORT_TABLE_CHECKS_H_

#include <string_view>

#include "support/app_tables.h"
#include "support/refusal.h"

namespace support {

// Checks the table open in work area `area` against its catalogue entry:
// it has the fields the run uses, with their types; it can be changed; its
// order bag opens (it is left open in the area, with the natural order
// current, so that the bag stays locked until the table is closed); the
// order the run walks exists, sorts every record by report date ascending
// (its key is REPT_DT or DTOS(REPT_DT), possibly followed by more key text;
// not descending, not unique, no FOR condition), has a sound tree and holds
// one key for every record.  Returns true when the run can rely on all of
// it; otherwise false with `problem` naming the file and the fault.  The
// current work area is unchanged.
bool CheckAppTable(int area, const AppTable& table, Problem* problem);

// Checks the log table open in `area`: it can be changed and has the field
// MESSAGE that entries are written to.
bool CheckLogTable(int area, Problem* problem);

// Whether key expression `key` sorts records by date field `field` first,
// ascending: the field itself, DTOS(field), or DTOS(field)+more.  Blanks,
// letter case and a FIELD-> qualifier are ignored.
bool SortsByDateField(std::string_view key, std::string_view field);

}  // namespace support

#endif  // SUPPORT_TABLE_CHECKS_H_
