// dbftool check: everything a reader of a table and its order bag relies on.
//
// The table: its header counts as many whole records as the file holds.
// The bag: its tag directory is a sound tree of distinct tag names in order;
// each tag's tree is sound (node formats, key order along every level,
// sibling links, interior keys bounding their children, leaves on one
// level, no node reached twice); and each tag holds exactly the (key,
// record) pairs its key expression and FOR condition give for the table's
// records, once each, in tag order (unique and descending tags as flagged).
// A tag missing from the bag cannot be told from one never made.
#ifndef TOOLS_TABLE_CHECK_H_
#define TOOLS_TABLE_CHECK_H_

#include <cstdint>
#include <functional>
#include <string>

#include "runtime/tables/work_area.h"

namespace dbftool {

// Checks the table open in `area` and every bag open with it.  Prints one
// line for the table, one for each bag's directory and one per tag, "ok" or
// "BAD: <the first fault>".  Returns true when all is sound.  A record that
// cannot be read raises a runtime error naming the table.  `progress` gets
// a phase name, work done and work total.
bool CheckArea(rt::tables::WorkArea& area,
               const std::function<void(const std::string&, uint64_t, uint64_t)>& progress);

}  // namespace dbftool

#endif  // TOOLS_TABLE_CHECK_H_
