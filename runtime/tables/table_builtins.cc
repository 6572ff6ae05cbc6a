// The table built-ins.  Each reads its arguments from the frame, works on
// the current work area (or the one named) and turns a storage Status into
// a runtime error naming the file and the fault.
#include "runtime/tables/table_builtins.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "runtime/api/interrupt.h"
#include "runtime/api/limits.h"
#include "runtime/api/runtime.h"
#include "runtime/api/tables.h"
#include "runtime/tables/file.h"
#include "runtime/tables/file_replace.h"
#include "runtime/tables/work_area_set.h"

namespace rt {

namespace {

using tables::Status;
using tables::WorkArea;
using tables::WorkAreaSet;

// Picks the runtime error code from the kind of status, the first match winning: NotFound gives
// kErrOpen, Locked kErrLock and Corruption kErrCorrupt whatever the caller passed. InvalidArgument
// becomes kErrArgument only when the fallback is kErrOpen. Every other kind keeps the fallback, so
// an IOError from DBSKIP stays kErrRead.
[[noreturn]] void RaiseStatus(const Status& s, const char* operation,
                              const std::string& file, int fallback_code) {
  int code = fallback_code;
  if (s.IsNotFound()) code = kErrOpen;
  else if (s.IsLocked()) code = kErrLock;
  else if (s.IsCorruption()) code = kErrCorrupt;
  else if (s.IsInvalidArgument() && fallback_code == kErrOpen) code = kErrArgument;
  // The description is message() ("what: why") without the kind word, and the file travels in its
  // own field.
  Raise(ErrorInfo{s.message(), operation, {}, "TABLES", code, 0, 0, file});
}

// Raises only on failure, naming the area's table file as the file at fault.
void Check(const Status& s, const char* operation, WorkArea& a, int code) {
  if (!s.ok()) RaiseStatus(s, operation, a.table().name(), code);
}

WorkArea* Current() { return WorkAreaSet::Get().Current(); }

// For built-ins that cannot work without a table; those that only report (RECNO, EOF, USED and the
// like) call Current() and answer a neutral value instead. The message gives the current area's
// number.
WorkArea& CurrentOrRaise(const char* operation) {
  WorkArea* a = Current();
  if (a == nullptr) {
    Raise(ErrorInfo{"no table in use in work area " + std::to_string(WorkAreaSet::Get().current()),
                    operation, {}, "TABLES", kErrNoTable, 0, 0, ""});
  }
  return *a;
}

// Nil gives the fallback; any other non-string raises, numbering the argument from 1 (i is
// zero-based).
std::string OptStr(Frame& f, int i, const char* func, const std::string& fallback = "") {
  const Value& v = f.arg(i);
  if (v.is_nil()) return fallback;
  if (!v.is_string()) RaiseArgError(i + 1, func, "expected character");
  return v.str();
}

// Required argument: nil is not a string, so it raises like any other wrong type.
const std::string& Str(Frame& f, int i, const char* func) {
  const Value& v = f.arg(i);
  if (!v.is_string()) RaiseArgError(i + 1, func, "expected character");
  return v.str();
}

// Nil gives the fallback; a value of any other type than logical raises.
bool OptBool(Frame& f, int i, const char* func, bool fallback) {
  const Value& v = f.arg(i);
  if (v.is_nil()) return fallback;
  if (!v.is_logical()) RaiseArgError(i + 1, func, "expected logical");
  return v.logical();
}

// A position argument (a field or order number).  Any finite number has a
// meaning: one outside the table's range names nothing, so it is held to -1
// below and to the largest int above.
int PositionArg(const Value& v, int i, const char* func, const char* what) {
  // For example, -5 is held to -1 and 3 stays 3; i + 1 turns the zero-based index into the
  // argument number used in messages.
  return static_cast<int>(ClampedWholeArg(v.num(), i + 1, func, what, -1, INT32_MAX));
}

// An absent argument returns the fallback without any range check; the callers here pass 0, which
// each of them treats as naming no field.
int OptPosition(Frame& f, int i, const char* func, const char* what, int fallback) {
  const Value& v = f.arg(i);
  if (v.is_nil()) return fallback;
  if (!v.is_number()) RaiseArgError(i + 1, func, "expected numeric");
  return PositionArg(v, i, func, what);
}

// A work-area number argument: a whole number from 0 (the lowest unused area
// for DBSELECTAREA, the current one for ALIAS) to kMaxAreas.
int AreaArg(const Value& v, int i, const char* func) {
  return static_cast<int>(WholeArg(v.num(), i + 1, func, "work area", 0, tables::kMaxAreas));
}

// Order number from a number or a name argument (0 when absent).
int OrderArg(Frame& f, int i, WorkArea& a, const char* func) {
  const Value& v = f.arg(i);
  // No argument means the focused order, so ORDNAME() and ORDKEY() describe the order in focus. A
  // name goes through FindOrder and the callers range-check what comes back.
  if (v.is_nil()) return a.focus();
  if (v.is_number()) return PositionArg(v, i, func, "order");
  if (v.is_string()) return a.FindOrder(v.str());
  RaiseArgError(i + 1, func, "expected an order number or name");
}

// Work areas ------------------------------------------------------------------

Value DbUseArea(Frame& f) {
  // Arguments are read by zero-based index: 0 new area, 2 file name, 3 alias, 4 shared, 5
  // read-only.
  const bool new_area = OptBool(f, 0, "DBUSEAREA", false);
  const std::string name = Str(f, 2, "DBUSEAREA");
  std::string alias = OptStr(f, 3, "DBUSEAREA");
  const bool shared = OptBool(f, 4, "DBUSEAREA", false);
  const bool read_only = OptBool(f, 5, "DBUSEAREA", false);
  WorkAreaSet& set = WorkAreaSet::Get();
  // With a new area the table opens in the lowest unused one and the area selected before keeps
  // its table.
  if (new_area) set.Select(set.LowestUnused());
  const int number = set.current();
  // An area that already holds a table is closed before the new file is opened; a failed close
  // raises as a write error.
  if (set.area(number) != nullptr) {
    Status s = set.Close(number);
    if (!s.ok()) RaiseStatus(s, "DBUSEAREA", s.message(), kErrWrite);
  }
  const std::string path = tables::ResolveTablePath(name, ".dbf", set.data_directory());
  // Both an absent alias and an empty one fall back to the default alias of the resolved path.
  if (alias.empty()) alias = tables::DefaultAlias(path);
  // AreaOfAlias answers 0 when no area has the alias, so any other number is a clash.
  if (int other = set.AreaOfAlias(alias); other != 0) {
    Raise(ErrorInfo{"alias " + alias + " is already in use in work area " + std::to_string(other),
                    "DBUSEAREA", {Value(alias)}, "TABLES", kErrArgument, 0, 0, path});
  }
  tables::OpenOptions options;
  options.read_only = read_only;
  // Shared use takes a shared lock, otherwise an exclusive one; read_only reaches both the file
  // and the table.
  options.lock = shared ? tables::LockMode::kShared : tables::LockMode::kExclusive;
  std::unique_ptr<tables::File> file;
  Status s = tables::OpenTableFile(path, options, &file);
  // Both open failures use kErrOpen as fallback, so an InvalidArgument from them is reported as
  // kErrArgument.
  if (!s.ok()) RaiseStatus(s, "DBUSEAREA", path, kErrOpen);
  std::unique_ptr<tables::DbfTable> table;
  s = tables::DbfTable::Open(std::move(file), read_only, &table);
  if (!s.ok()) RaiseStatus(s, "DBUSEAREA", path, kErrOpen);
  auto area = std::make_unique<WorkArea>(number, alias, std::move(table), shared);
  WorkArea* a = area.get();
  // The area is installed before GoTop, so a read error here raises with the table already open in
  // the area.
  set.Install(std::move(area));
  Check(a->GoTop(), "DBUSEAREA", *a, kErrRead);
  return Value();
}

Value DbCloseArea(Frame&) {
  WorkAreaSet& set = WorkAreaSet::Get();
  WorkArea* a = set.Current();
  if (a == nullptr) return Value();
  // The name is copied first because the error, if any, is raised after the area has been closed.
  std::string name = a->table().name();
  Status s = set.Close(set.current());
  if (!s.ok()) RaiseStatus(s, "DBCLOSEAREA", name, kErrWrite);
  return Value();
}

Value DbCloseAll(Frame&) {
  Status s = WorkAreaSet::Get().CloseAll();
  if (!s.ok()) RaiseStatus(s, "DBCLOSEALL", "", kErrWrite);
  // Area 1 is selected only after every area closed without error.
  WorkAreaSet::Get().Select(1);
  return Value();
}

Value DbSelectArea(Frame& f) {
  const Value& v = f.arg(0);
  if (v.is_number()) {
    // A number goes through SelectArea, where 0 stands for the lowest unused area.
    tables::SelectArea(AreaArg(v, 0, "DBSELECTAREA"));
  } else if (v.is_string()) {
    int n = WorkAreaSet::Get().AreaOfAlias(v.str());
    // Unlike SELECT, an unknown alias here raises kErrUndefined; a value of any other type, nil
    // included, raises an argument error.
    if (n == 0) {
      Raise(ErrorInfo{"alias " + v.str() + " does not exist", "DBSELECTAREA", {v}, "TABLES",
                      kErrUndefined, 0, 0, ""});
    }
    WorkAreaSet::Get().Select(n);
  } else {
    RaiseArgError(1, "DBSELECTAREA", "expected an area number or an alias");
  }
  return Value();
}

Value Select(Frame& f) {
  const Value& v = f.arg(0);
  // An unknown alias answers 0 rather than raising; a number comes back as given once it passes
  // the range check, and nil or any other type answers the current area's number.
  if (v.is_string()) return Value(WorkAreaSet::Get().AreaOfAlias(v.str()));
  if (v.is_number()) return Value(AreaArg(v, 0, "SELECT"));
  return Value(WorkAreaSet::Get().current());
}

Value Alias(Frame& f) {
  const Value& v = f.arg(0);
  if (!v.is_nil() && !v.is_number()) RaiseArgError(1, "ALIAS", "expected numeric");
  // Nil passes area 0, the current one; an area without a table answers an empty string.
  WorkArea* a = WorkAreaSet::Get().area(v.is_nil() ? 0 : AreaArg(v, 0, "ALIAS"));
  return Value(a ? a->alias() : std::string());
}

Value Used(Frame&) { return Value(Current() != nullptr); }

// Fields ----------------------------------------------------------------------

Value FieldPos(Frame& f) {
  const std::string& name = Str(f, 0, "FIELDPOS");
  // Handles "ALIAS->FIELD": the prefix has its spaces dropped and is uppercased only to test for
  // FIELD or _FIELD, which mean the current area (0). For example " field ->NAME" looks up NAME in
  // the current area, while "CUST->NAME" looks up the alias "CUST" as written and answers 0 when
  // no area has it.
  size_t arrow = name.find("->");
  if (arrow == std::string::npos) return Value(tables::FieldIndex(0, name));
  std::string prefix = name.substr(0, arrow);
  std::string field = name.substr(arrow + 2);
  int area = 0;
  std::string upper;
  for (char c : prefix) {
    if (c != ' ') upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  if (upper != "FIELD" && upper != "_FIELD") {
    area = WorkAreaSet::Get().AreaOfAlias(prefix);
    if (area == 0) return Value(0);
  }
  return Value(tables::FieldIndex(area, field));
}

Value FieldName(Frame& f) {
  WorkArea* a = Current();
  int n = OptPosition(f, 0, "FIELDNAME", "field number", 0);
  // The field number is one-based and fields() zero-based; no table or a number outside
  // 1..field_count gives an empty string.
  if (a == nullptr || n < 1 || n > a->field_count()) return Value(std::string());
  return Value(a->table().fields()[static_cast<size_t>(n - 1)].name);
}

Value FCount(Frame&) {
  WorkArea* a = Current();
  return Value(a ? a->field_count() : 0);
}

Value FieldGet(Frame& f) {
  WorkArea& a = CurrentOrRaise("FIELDGET");
  int n = OptPosition(f, 0, "FIELDGET", "field number", 0);
  // A missing table raises, but a field number outside the table gives nil rather than an error.
  if (n < 1 || n > a.field_count()) return Value();
  return tables::GetField(0, n);
}

Value FieldPut(Frame& f) {
  WorkArea& a = CurrentOrRaise("FIELDPUT");
  int n = OptPosition(f, 0, "FIELDPUT", "field number", 0);
  // The value given is returned only when it was written; an out-of-range number writes nothing
  // and returns nil.
  if (n < 1 || n > a.field_count()) return Value();
  tables::PutField(0, n, f.arg(1));
  return f.arg(1);
}

// Position --------------------------------------------------------------------

Value RecNo(Frame&) {
  WorkArea* a = Current();
  // Record numbers and counts go out as doubles; with no table RECNO and RECCOUNT answer 0, EOF
  // and BOF true, FOUND and DELETED false.
  return Value(a ? static_cast<double>(a->recno()) : 0.0);
}

Value RecCount(Frame&) {
  WorkArea* a = Current();
  return Value(a ? static_cast<double>(a->RecordCount()) : 0.0);
}

Value Eof(Frame&) {
  WorkArea* a = Current();
  return Value(a ? a->eof() : true);
}

Value Bof(Frame&) {
  WorkArea* a = Current();
  return Value(a ? a->bof() : true);
}

Value Found(Frame&) {
  WorkArea* a = Current();
  return Value(a ? a->found() : false);
}

Value Deleted(Frame&) {
  WorkArea* a = Current();
  return Value(a ? a->Deleted() : false);
}

Value DbGoto(Frame& f) {
  WorkArea& a = CurrentOrRaise("DBGOTO");
  const Value& v = f.arg(0);
  if (!v.is_number()) RaiseArgError(1, "DBGOTO", "expected numeric");
  // Truncates toward zero: 3.9 goes to record 3, while -2 or 5e9, outside 1..4294967295, become
  // record 0 before GoTo sees them.
  double n = std::trunc(FiniteArg(v.num(), 1, "DBGOTO", "record number"));
  uint32_t recno = n < 1 || n > 4294967295.0 ? 0 : static_cast<uint32_t>(n);
  Check(a.GoTo(recno), "DBGOTO", a, kErrRead);
  return Value();
}

Value DbGoTop(Frame&) {
  WorkArea& a = CurrentOrRaise("DBGOTOP");
  Check(a.GoTop(), "DBGOTOP", a, kErrRead);
  return Value();
}

Value DbGoBottom(Frame&) {
  WorkArea& a = CurrentOrRaise("DBGOBOTTOM");
  Check(a.GoBottom(), "DBGOBOTTOM", a, kErrRead);
  return Value();
}

// A record boundary and a safe point for interrupts: a program walking a
// table stops here, before the record it just changed leaves its buffer, so
// an interrupt never leaves a record half written.
Value DbSkip(Frame& f) {
  // The interrupt point comes before the table check, so it is reached even when no table is open.
  InterruptPoint();
  WorkArea& a = CurrentOrRaise("DBSKIP");
  const Value& v = f.arg(0);
  int64_t n = 1;
  if (!v.is_nil()) {
    if (!v.is_number()) RaiseArgError(1, "DBSKIP", "expected numeric");
    // More records than any table holds skip to the end either way.
    constexpr int64_t kFar = int64_t{1} << 40;
    // With no count the skip is one record forward; 2^40 is far past any 32-bit record number, so
    // a count of 1e15 is held to 2^40 and still ends at the bottom.
    n = ClampedWholeArg(v.num(), 1, "DBSKIP", "count", -kFar, kFar);
  }
  Check(a.Skip(n), "DBSKIP", a, kErrRead);
  return Value();
}

// Changes -----------------------------------------------------------------------

Value DbAppend(Frame&) {
  WorkArea& a = CurrentOrRaise("DBAPPEND");
  Check(a.Append(), "DBAPPEND", a, kErrWrite);
  return Value();
}

Value DbDelete(Frame&) {
  WorkArea& a = CurrentOrRaise("DBDELETE");
  // DBDELETE and DBRECALL are the same call with the flag set or cleared.
  Check(a.SetDeleted(true), "DBDELETE", a, kErrWrite);
  return Value();
}

Value DbRecall(Frame&) {
  WorkArea& a = CurrentOrRaise("DBRECALL");
  Check(a.SetDeleted(false), "DBRECALL", a, kErrWrite);
  return Value();
}

// DBCOMMIT(): a commit point.  A transaction spans every open table, so
// this commits all of them, as DBCOMMITALL does.
Value DbCommit(Frame&) {
  // The current area is needed only to name a file in the error, so DBCOMMIT with no table in use
  // raises kErrNoTable where DBCOMMITALL does not.
  WorkArea& a = CurrentOrRaise("DBCOMMIT");
  Check(WorkAreaSet::Get().CommitAll(), "DBCOMMIT", a, kErrWrite);
  return Value();
}

// DBCOMMITALL(): writes back every open table and bag and commits them
// together.
Value DbCommitAll(Frame&) {
  Status s = WorkAreaSet::Get().CommitAll();
  if (!s.ok()) {
    // No single file is at fault, so the description uses ToString(), which puts the kind of
    // failure before the message.
    Raise(ErrorInfo{.description = s.ToString(), .operation = "DBCOMMITALL",
                    .subsystem = "TABLES", .gen_code = kErrWrite});
  }
  return Value();
}

Value DbCreate(Frame& f) {
  const std::string& name = Str(f, 0, "DBCREATE");
  const Value& s = f.arg(1);
  if (!s.is_array()) RaiseArgError(2, "DBCREATE", "expected an array of {name, type, len, dec}");
  std::vector<tables::DbfField> fields;
  for (const Value& row_v : s.array()->items) {
    const Value& row = row_v.deref();
    // A row needs name, type and width; the decimals are optional (a missing fourth item or nil
    // gives 0) and items past the fourth are ignored.
    if (!row.is_array() || row.array()->items.size() < 3) {
      RaiseArgError(2, "DBCREATE", "each row must be {name, type, len, dec}");
    }
    const auto& items = row.array()->items;
    const Value& n = items[0].deref();
    const Value& t = items[1].deref();
    const Value& len = items[2].deref();
    const Value dec = items.size() > 3 ? items[3].deref() : Value(0);
    if (!n.is_string() || !t.is_string() || t.str().empty() || !len.is_number() ||
        !(dec.is_number() || dec.is_nil())) {
      RaiseArgError(2, "DBCREATE", "each row must be {name, type, len, dec}");
    }
    tables::DbfField field;
    field.name = n.str();
    // Only the first character of the type counts, so "Numeric" gives type 'N'.
    field.type = t.str()[0];
    // Width and decimals must be whole numbers in 0..255; the error names the field.
    field.length = static_cast<uint16_t>(
        WholeArg(len.num(), 2, "DBCREATE", "the width of field " + n.str(), 0, 255));
    field.decimals = static_cast<uint8_t>(WholeArg(dec.is_nil() ? 0 : dec.num(), 2, "DBCREATE",
                                                   "the decimals of field " + n.str(), 0, 255));
    fields.push_back(std::move(field));
  }
  const std::string path =
      tables::ResolveTablePath(name, ".dbf", WorkAreaSet::Get().data_directory());
  // Check the structure before the file is touched.
  tables::DbfHeader probe;
  // The layout goes into a header that is never used after this check, so a bad structure fails
  // before any file exists.
  Status st = tables::LayoutNewTable(fields, path, &probe);
  if (!st.ok()) RaiseStatus(st, "DBCREATE", path, kErrCreate);
  // The new table is written beside the old one and renamed over it, so a
  // failure leaves the old table (or no table) rather than a partial one.
  tables::FileReplacement replacement(tables::PosixFileSystem(), path);
  st = replacement.Begin();
  if (!st.ok()) RaiseStatus(st, "DBCREATE", path, kErrCreate);
  std::unique_ptr<tables::File> file;
  st = replacement.Create(&file);
  if (st.ok()) {
    std::unique_ptr<tables::DbfTable> table;
    st = tables::DbfTable::Create(std::move(file), std::move(fields), &table);
  }
  // A failure of Create or of writing the table goes through replacement.Failure(st) before it is
  // raised, while Begin and Commit errors are raised as they come. The table object ends with its
  // block, before Commit runs.
  if (!st.ok()) RaiseStatus(replacement.Failure(st), "DBCREATE", path, kErrCreate);
  st = replacement.Commit();
  if (!st.ok()) RaiseStatus(st, "DBCREATE", path, kErrCreate);
  return Value();
}

// Orders --------------------------------------------------------------------------

Value OrdListAdd(Frame& f) {
  WorkArea& a = CurrentOrRaise("ORDLISTADD");
  const std::string& bag = Str(f, 0, "ORDLISTADD");
  // The bag is looked for first beside the table. A name without '/' that cannot be opened there
  // (a read-only, unlocked probe) is looked for in the data directory instead, and a name with a
  // '/' is never looked for there.
  std::string path = tables::ResolveTablePath(bag, ".cdx", tables::DirectoryOf(a.table().name()));
  if (bag.find('/') == std::string::npos) {
    std::unique_ptr<tables::File> probe;
    tables::OpenOptions o;
    o.read_only = true;
    o.lock = tables::LockMode::kNone;
    if (!tables::OpenPosixFile(path, o, &probe).ok()) {
      path = tables::ResolveTablePath(bag, ".cdx", WorkAreaSet::Get().data_directory());
    }
  }
  Status s = a.AddBag(path);
  if (!s.ok()) RaiseStatus(s, "ORDLISTADD", path, kErrOpen);
  return Value();
}

Value OrdListClear(Frame&) {
  WorkArea* a = Current();
  if (a == nullptr) return Value();
  Check(a->ClearBags(), "ORDLISTCLEAR", *a, kErrWrite);
  return Value();
}

Value OrdSetFocus(Frame& f) {
  WorkArea* a = Current();
  if (a == nullptr) return Value(std::string());
  std::string previous = a->focus() > 0 ? a->order(a->focus()).name : std::string();
  if (f.arg(0).is_nil()) return Value(previous);
  int n = OrderArg(f, 0, *a, "ORDSETFOCUS");
  // An order number outside 1..order_count, including whatever FindOrder answers for an unknown
  // name, falls back to 0, the natural order: ORDSETFOCUS(9) with three orders clears the focus.
  // The previous name is "" when no order had focus.
  if (n < 0 || n > a->order_count()) n = 0;
  Check(a->SetFocus(n), "ORDSETFOCUS", *a, kErrArgument);
  return Value(previous);
}

Value OrdName(Frame& f) {
  WorkArea* a = Current();
  if (a == nullptr) return Value(std::string());
  int n = OrderArg(f, 0, *a, "ORDNAME");
  // Order 0, the natural order, has no name, so it answers an empty string, as does a number past
  // the last order.
  if (n < 1 || n > a->order_count()) return Value(std::string());
  return Value(a->order(n).name);
}

Value OrdKey(Frame& f) {
  WorkArea* a = Current();
  if (a == nullptr) return Value(std::string());
  int n = OrderArg(f, 0, *a, "ORDKEY");
  if (n < 1 || n > a->order_count()) return Value(std::string());
  return Value(a->order(n).key_text);
}

Value OrdCount(Frame&) {
  WorkArea* a = Current();
  return Value(a ? a->order_count() : 0);
}

Value IndexOrd(Frame&) {
  WorkArea* a = Current();
  return Value(a ? a->focus() : 0);
}

Value OrdCreate(Frame& f) {
  WorkArea& a = CurrentOrRaise("ORDCREATE");
  std::string bag = OptStr(f, 0, "ORDCREATE");
  const std::string& tag = Str(f, 1, "ORDCREATE");
  std::string key = OptStr(f, 2, "ORDCREATE");
  BlockPtr block;
  // A block in argument 4 is optional; when the key text is absent the block's own source text
  // becomes the key, and having neither raises.
  if (f.arg(3).is_block()) block = f.arg(3).block();
  else if (!f.arg(3).is_nil()) RaiseArgError(4, "ORDCREATE", "expected a block");
  if (key.empty() && !block) RaiseArgError(3, "ORDCREATE", "expected the key expression");
  if (key.empty() && block) key = std::string(block->source());
  const bool unique = OptBool(f, 4, "ORDCREATE", false);
  // Without a bag name the tag goes into the bag named after the table, in the table's directory;
  // unlike ORDLISTADD there is no fallback to the data directory.
  if (bag.empty()) bag = tables::DefaultAlias(a.table().name());  // the table's own bag
  std::string path = tables::ResolveTablePath(bag, ".cdx", tables::DirectoryOf(a.table().name()));
  Status s = a.CreateOrder(path, tag, key, block, unique);
  if (!s.ok()) RaiseStatus(s, "ORDCREATE", path, kErrCreate);
  return Value();
}

Value DbSeek(Frame& f) {
  WorkArea& a = CurrentOrRaise("DBSEEK");
  // An absent soft-seek flag takes the current soft-seek setting; FOUND() after the call gives the
  // same answer as the value returned.
  const bool soft = OptBool(f, 1, "DBSEEK", GetSetting(kSetSoftSeek).is_true());
  const bool last = OptBool(f, 2, "DBSEEK", false);
  Status s = a.Seek(f.arg(0), soft, last);
  if (!s.ok()) RaiseStatus(s, "DBSEEK", a.table().name(), kErrArgument);
  return Value(a.found());
}

// LASTREC and RECCOUNT share one implementation.
constexpr FunctionEntry kTableFunctions[] = {
    {"DBUSEAREA", -1, false, &DbUseArea},
    {"DBCLOSEAREA", -1, false, &DbCloseArea},
    {"DBCLOSEALL", -1, false, &DbCloseAll},
    {"DBSELECTAREA", -1, false, &DbSelectArea},
    {"SELECT", -1, false, &Select},
    {"ALIAS", -1, false, &Alias},
    {"USED", -1, false, &Used},
    {"FIELDPOS", -1, false, &FieldPos},
    {"FIELDNAME", -1, false, &FieldName},
    {"FCOUNT", -1, false, &FCount},
    {"FIELDGET", -1, false, &FieldGet},
    {"FIELDPUT", -1, false, &FieldPut},
    {"RECNO", -1, false, &RecNo},
    {"RECCOUNT", -1, false, &RecCount},
    {"LASTREC", -1, false, &RecCount},
    {"EOF", -1, false, &Eof},
    {"BOF", -1, false, &Bof},
    {"FOUND", -1, false, &Found},
    {"DELETED", -1, false, &Deleted},
    {"DBGOTO", -1, false, &DbGoto},
    {"DBGOTOP", -1, false, &DbGoTop},
    {"DBGOBOTTOM", -1, false, &DbGoBottom},
    {"DBSKIP", -1, false, &DbSkip},
    {"DBAPPEND", -1, false, &DbAppend},
    {"DBDELETE", -1, false, &DbDelete},
    {"DBRECALL", -1, false, &DbRecall},
    {"DBCOMMIT", -1, false, &DbCommit},
    {"DBCOMMITALL", -1, false, &DbCommitAll},
    {"DBCREATE", -1, false, &DbCreate},
    {"ORDLISTADD", -1, false, &OrdListAdd},
    {"ORDLISTCLEAR", -1, false, &OrdListClear},
    {"ORDSETFOCUS", -1, false, &OrdSetFocus},
    {"ORDNAME", -1, false, &OrdName},
    {"ORDKEY", -1, false, &OrdKey},
    {"ORDCOUNT", -1, false, &OrdCount},
    {"INDEXORD", -1, false, &IndexOrd},
    {"ORDCREATE", -1, false, &OrdCreate},
    {"DBSEEK", -1, false, &DbSeek},
};

}  // namespace

void RegisterTableBuiltins() {
  // Registration happens once; later calls return at once because of the static flag.
  static bool done = false;
  if (done) return;
  done = true;
  RegisterFunctions(kTableFunctions);
}

}  // namespace rt
