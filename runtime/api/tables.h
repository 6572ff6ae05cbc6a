// Work areas as the rest of the runtime sees them: the few operations the
// macro compiler and fast native callers need to read and write fields
// without going through a call by name.  Work areas are numbered from 1;
// area 0 in these calls means "the current area".
//
// Every function raises a runtime error (never crashes) when the area has no
// table in use or the index is out of range.
#ifndef RUNTIME_API_TABLES_H_
#define RUNTIME_API_TABLES_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "runtime/api/value.h"

namespace rt::tables {

// Highest work-area number.  Every number that names an area (SELECT,
// DBSELECTAREA, ALIAS, "(n)->") must be a whole number from 0 to this.
inline constexpr int kMaxAreas = 65535;

// Number of the current work area (SELECT()).
int CurrentArea();
// Makes an area current (by number; 0 picks the lowest unused area).
void SelectArea(int area);
// Number of the area whose alias is `alias` (case-insensitive), or 0.
int AreaOfAlias(std::string_view alias);
// 1-based position of a field in an area (case-insensitive), 0 when the area
// has no such field or no table in use.
int FieldIndex(int area, std::string_view name);
// Reads / writes field `index` (1-based) of the current record of an area.
Value GetField(int area, int index);
void PutField(int area, int index, const Value& v);

// What an order of an area is, as its bag stores it.
struct OrderInfo {
  std::string name;       // the tag's name, upper case
  std::string bag;        // the path of the bag's file
  std::string key;        // the key expression as stored
  std::string condition;  // the FOR expression; empty when there is none
  bool descending = false;
  bool unique = false;
};
// Describes order n (1-based, in the area's list of orders).  Returns false
// when the area has no table in use or no order n.
bool DescribeOrder(int area, int n, OrderInfo* out);

// Checks the shape of the stored tree of order n of an area before a walk:
// interior nodes in full (formats, keys in order), and of each leaf its
// header (every leaf reached once, on one level, chained in key order).
// Returns true with `*entries` set to the number of keys it holds when the
// tree is sound; otherwise false with `*fault` naming the bag and the first
// fault.  A leaf's keys are checked when the walk reads it.  Reads every
// leaf header once (about 10 ms for a million keys).
bool VerifyOrder(int area, int n, uint64_t* entries, std::string* fault);

// Why the table in use in an area cannot be changed: empty when it can;
// otherwise the reason, for the user (the table is open read-only, its
// header is of a kind this runtime does not write, or its folder does not
// let the journal of a change be created there).
std::string WriteBlocker(int area);

// The path of the table file in use in an area; empty when there is none.
std::string TableFile(int area);

// The directory where table and bag names without a directory are looked
// up and created (`morbhost --data DIR`; "./data" by default).
void SetDataDirectory(std::string dir);
const std::string& DataDirectory();

// Writes back every buffered record, makes every table and bag durable and
// closes all work areas.  For the host's exit paths (an unhandled error
// included); also run automatically at process exit.  Never raises: a
// storage failure is reported on stderr.
void CloseAllAreas();

// Undoes, on disk, every table change made since the last commit, and
// closes all work areas without writing anything.  For the host's error and
// interrupt exits.  Never raises.  `*note` (may be null) gets one line for
// the user: empty when nothing had been changed, otherwise what was undone
// or, when the undo itself failed, that the next program to open the tables
// will finish it.  Returns false when the undo failed.
bool RollbackAllAreas(std::string* note);

// Rolls back a transaction that a stopped program left in folder `dir`
// (doc/transactions.md).  `*message` gets one line: what was put back, or
// why it could not be; empty when there was nothing to do.  Returns false
// when the folder's tables must not be used (a damaged journal, files that
// cannot be written).  Opening a table does the same by itself; a program
// calls this to say so before it takes over the screen.
bool RecoverTables(const std::string& dir, std::string* message);

// Where the one-line reports of recoveries made while opening tables go:
// standard error unless a program sets its own (a full-screen program keeps
// them until the screen is given back).  An empty hook restores the default.
void SetRecoveryNotice(std::function<void(const std::string&)> hook);

}  // namespace rt::tables

#endif  // RUNTIME_API_TABLES_H_
