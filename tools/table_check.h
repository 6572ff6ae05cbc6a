// dbftool check: everything a reader of a table and its order bag relies on.
//
// The table: its header counts as many whole records as the file holds.
// The bag: its tag directory is a sound tree of distinct tag names in order;
// each tag's tree is sound (node formats, key order along every level,
// sibling links, interior keys bounding their children, leaves on one
// level, no node reached twice); and each tag holds exactly the (key,
// record) pairs its key expression and FOR condition give for the table's
// records, once each, in tag order (unique and descending tags as flagged).
// A tag whose key the table cannot compute (its expression names columns
// the table does not have) gets only the structural part of the check.
// A tag missing from the bag cannot be told from one never made.
#ifndef TOOLS_TABLE_CHECK_H_
#define TOOLS_TABLE_CHECK_H_

#include <cstdint>
#include <functional>
#include <string>

#include "runtime/tables/work_area.h"

namespace dbftool {

// The outcome of a check, from best to worst.
enum class Verdict {
  kSound,         // every part was checked and is sound
  kNotCheckable,  // no fault found, but some tag's keys could not be computed
  kFault,         // a fault was found
};

// Checks the table open in `area` and every bag open with it.  Prints one
// line for the table, one for each bag's directory and one per tag, "ok",
// "BAD: <the first fault>", or for a tag whose key expression cannot be
// computed for this table "NOT CHECKABLE: <why>" (its tree and record
// numbers are still checked; a fault there makes it BAD).  A record that
// cannot be read raises a runtime error naming the table.  `progress` gets
// a phase name, work done and work total.
Verdict CheckArea(rt::tables::WorkArea& area,
                  const std::function<void(const std::string&, uint64_t, uint64_t)>& progress);

}  // namespace dbftool

#endif  // TOOLS_TABLE_CHECK_H_
