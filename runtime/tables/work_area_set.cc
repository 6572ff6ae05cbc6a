// The set of work areas, name resolution, and the field access API that the
// macro compiler and native callers use (runtime/api/tables.h).
#include "runtime/tables/work_area_set.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "runtime/api/runtime.h"
#include "runtime/api/tables.h"

namespace rt::tables {

namespace {

// Compares byte by byte after upper-casing through unsigned char, so "mor01" and "MOR01" match;
// strings of different lengths are unequal at once.
bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Any stat failure counts as absent, and a directory of that name counts as present.
bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// std::atexit takes a function with no arguments, so this wrapper forwards to CloseAllAreas.
void CloseAllAtExit() { CloseAllAreas(); }

}  // namespace

// The lambda runs only on the first call, as a function-local static is initialised once, so the
// exit hook is registered exactly once.
WorkAreaSet& WorkAreaSet::Get() {
  // Never destroyed: the exit hook below may run after static destructors.
  static WorkAreaSet* set = [] {
    auto* s = new WorkAreaSet();
    std::atexit(CloseAllAtExit);
    return s;
  }();
  return *set;
}

// Area 0 resolves to the current one; with three slots, n = 5 gives nullptr, and so does a freed
// slot inside the range.
WorkArea* WorkAreaSet::area(int n) {
  if (n == 0) n = current_;
  if (n < 1 || static_cast<size_t>(n) > areas_.size()) return nullptr;
  return areas_[static_cast<size_t>(n - 1)].get();
}

// Empty slots inside the vector are reused first: slots {A, empty, C} give 2, slots {A, B} give 3.
// The result is not checked against kMaxAreas here.
int WorkAreaSet::LowestUnused() const {
  for (size_t i = 0; i < areas_.size(); ++i) {
    if (!areas_[i]) return static_cast<int>(i + 1);
  }
  return static_cast<int>(areas_.size() + 1);
}

// Leading and trailing spaces are trimmed so padded aliases match; the first matching slot wins,
// and 0 is free to mean none because areas start at 1.
int WorkAreaSet::AreaOfAlias(std::string_view alias) const {
  while (!alias.empty() && alias.back() == ' ') alias.remove_suffix(1);
  while (!alias.empty() && alias.front() == ' ') alias.remove_prefix(1);
  for (size_t i = 0; i < areas_.size(); ++i) {
    if (areas_[i] && SameNoCase(areas_[i]->alias(), alias)) return static_cast<int>(i + 1);
  }
  return 0;
}

// Resizing fills the new slots with empty pointers, so the numbers below this one that were never
// installed stay unused.
void WorkAreaSet::Install(std::unique_ptr<WorkArea> area) {
  size_t index = static_cast<size_t>(area->number() - 1);
  if (areas_.size() <= index) areas_.resize(index + 1);
  areas_[index] = std::move(area);
}

Status WorkAreaSet::Close(int n) {
  WorkArea* a = area(n);
  if (a == nullptr) return Status::OK();
  // Everything is committed first: this area's record may only reach the
  // disk together with what the other areas changed in the same
  // transaction.
  Status first = CommitAll();
  // The slot is freed whatever happens: an area that failed to close is
  // still not usable.
  std::unique_ptr<WorkArea> owned = std::move(areas_[static_cast<size_t>(a->number() - 1)]);
  // The area is destroyed when `owned` goes out of scope, after Close has run.
  Status s = owned->Close();
  // An error from the commit takes precedence over the close's own error.
  return first.ok() ? s : first;
}

Status WorkAreaSet::CloseAll() {
  // Each Close below commits again, and that commit covers the areas not yet closed.
  Status first = CommitAll();
  std::exception_ptr raised;
  for (size_t i = 0; i < areas_.size(); ++i) {
    if (!areas_[i]) continue;
    try {
      Status s = Close(static_cast<int>(i + 1));
      if (first.ok()) first = s;
    } catch (...) {
      // A key expression failed while flushing: close the others anyway.
      if (!raised) raised = std::current_exception();
    }
  }
  // The first exception is rethrown only after every area has been tried, and the collected status
  // is then dropped.
  if (raised) std::rethrow_exception(raised);
  return first;
}

// Every area is committed even after one fails, keeping the first error; the transaction itself
// commits only when all of them succeeded.
Status WorkAreaSet::CommitAll() {
  Status first;
  for (auto& area : areas_) {
    if (!area) continue;
    Status s = area->Commit();
    if (first.ok()) first = s;
  }
  if (!first.ok()) return first;
  return transaction_.Commit();
}

bool WorkAreaSet::HasPendingChanges() const {
  if (transaction_.active()) return true;
  for (auto& area : areas_) {
    if (area && area->has_unwritten_changes()) return true;
  }
  return false;
}

// The areas are abandoned even when the rollback fails, and all slots are emptied, so no WorkArea
// pointer may be kept across this call; area 1 becomes current again.
Status WorkAreaSet::RollbackAll() {
  Status s = transaction_.Rollback();
  // The areas' buffers, counts and index caches describe the undone
  // changes: they go without being written.
  for (auto& area : areas_) {
    if (area) area->Abandon();
  }
  areas_.clear();
  current_ = 1;
  return s;
}

// A file the transaction already holds is handed back as it is, without recovery; otherwise the
// folder is recovered on every open.
Status OpenTableFile(const std::string& path, const OpenOptions& options,
                     std::unique_ptr<File>* file, bool* created) {
  if (created != nullptr) *created = false;
  Transaction& txn = WorkAreaSet::Get().transaction();
  if (auto reopened = txn.Reopen(path)) {
    *file = std::move(reopened);
    return Status::OK();
  }
  std::string report;
  Status s = RecoverFolder(PosixFileSystem(), DirectoryOf(path), &report);
  if (!s.ok()) return s;
  if (!report.empty()) RecoveryNotice(report);
  // Without create the file is taken to exist, so `created` stays false.
  const bool existed = options.create ? Exists(path) : true;
  std::unique_ptr<File> opened;
  s = OpenPosixFile(path, options, &opened);
  if (!s.ok()) return s;
  if (created != nullptr) *created = !existed;
  *file = options.read_only ? std::move(opened) : txn.Attach(std::move(opened), path, !existed);
  return Status::OK();
}

// A name containing '/' is used as given; a bare name goes into base_dir, so "morbrept" with base
// "./data" becomes "./data/morbrept" plus ext.
std::string ResolveTablePath(std::string_view name, std::string_view ext,
                             const std::string& base_dir) {
  std::string n(name);
  while (!n.empty() && n.back() == ' ') n.pop_back();
  while (!n.empty() && n.front() == ' ') n.erase(0, 1);
  std::string path = n.find('/') == std::string::npos && !base_dir.empty()
                         ? base_dir + "/" + n
                         : n;
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a directory, so "../dir/name" still gets the extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) path += ext;
  if (Exists(path)) return path;
  // Look for the same name in another letter case.
  slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // The first entry in readdir order that matches wins; when the directory cannot be read or
  // nothing matches, the unchanged path is returned even though it does not exist.
  if (DIR* d = ::opendir(dir.c_str())) {
    std::string match;
    while (dirent* e = ::readdir(d)) {
      if (SameNoCase(e->d_name, base)) {
        match = e->d_name;
        break;
      }
    }
    ::closedir(d);
    if (!match.empty()) return slash == std::string::npos ? match : dir + "/" + match;
  }
  return path;
}

// "./data/mor01.cdx" gives "MOR01"; a dot at position 0 is kept, so ".cfg" gives ".CFG".
std::string DefaultAlias(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = base.rfind('.');
  if (dot != std::string_view::npos && dot > 0) base = base.substr(0, dot);
  std::string alias(base);
  for (char& c : alias) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return alias;
}

// runtime/api/tables.h ---------------------------------------------------------

namespace {

WorkArea& AreaOrRaise(int area, const char* operation) {
  WorkArea* a = WorkAreaSet::Get().area(area);
  if (a == nullptr) {
    // The message names the resolved area, so area 0 is reported by the current number.
    int n = area == 0 ? WorkAreaSet::Get().current() : area;
    Raise(ErrorInfo{"no table in use in work area " + std::to_string(n), operation, {},
                    "TABLES", kErrNoTable, 0, 0, ""});
  }
  return *a;
}

void CheckFieldIndex(WorkArea& a, int index, const char* operation) {
  // Positions are 1-based; with 5 fields, 0 and 6 are out of range.
  if (index < 1 || index > a.field_count()) {
    Raise(ErrorInfo{"field position " + std::to_string(index) + " is out of range 1.." +
                        std::to_string(a.field_count()),
                    operation, {Value(index)}, "TABLES", kErrBound, 0, 0, a.table().name()});
  }
}

}  // namespace

int CurrentArea() { return WorkAreaSet::Get().current(); }

void SelectArea(int area) {
  WorkAreaSet& set = WorkAreaSet::Get();
  // Area 0 means the lowest unused slot, and the range check applies after that choice, so a full
  // set of areas raises here.
  if (area == 0) area = set.LowestUnused();
  if (area < 1 || area > kMaxAreas) {
    Raise(ErrorInfo{"work area " + std::to_string(area) + " is out of range 1.." +
                        std::to_string(kMaxAreas),
                    "SELECT", {Value(area)}, "TABLES", kErrArgument, 0, 0, ""});
  }
  set.Select(area);
}

int AreaOfAlias(std::string_view alias) { return WorkAreaSet::Get().AreaOfAlias(alias); }

int FieldIndex(int area, std::string_view name) {
  WorkArea* a = WorkAreaSet::Get().area(area);
  if (a == nullptr) return 0;
  // The +1 turns the table's zero-based index into the 1-based position callers use.
  return a->table().FieldIndex(name) + 1;
}

Value GetField(int area, int index) {
  WorkArea& a = AreaOrRaise(area, "FIELDGET");
  CheckFieldIndex(a, index, "FIELDGET");
  // The read is noted before the value is fetched, so key tracing while evaluating an order's
  // expression learns which fields it depends on.
  KeyTrace::NoteRead(a.number(), index - 1);
  return a.GetField(index - 1);
}

void PutField(int area, int index, const Value& v) {
  WorkArea& a = AreaOrRaise(area, "FIELDPUT");
  CheckFieldIndex(a, index, "FIELDPUT");
  Status s = a.PutField(index - 1, v);
  if (!s.ok()) {
    // A table with a read-only reason reports a write error; any other failure is treated as a bad
    // argument.
    Raise(ErrorInfo{s.message(), "FIELDPUT", {Value(index), v}, "TABLES",
                    a.table().read_only_reason().empty() ? kErrArgument : kErrWrite, 0, 0,
                    a.table().name()});
  }
}

void SetDataDirectory(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  WorkAreaSet::Get().set_data_directory(std::move(dir));
}

const std::string& DataDirectory() { return WorkAreaSet::Get().data_directory(); }

void CloseAllAreas() {
  // This runs from the exit hook, so every exception is caught and reported on stderr instead of
  // escaping.
  try {
    Status s = WorkAreaSet::Get().CloseAll();
    if (!s.ok()) std::fprintf(stderr, "closing tables: %s\n", s.ToString().c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "closing tables: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "closing tables: an order key could not be evaluated\n");
  }
}

bool RecoverTables(const std::string& dir, std::string* message) {
  Status s = RecoverFolder(PosixFileSystem(), dir, message);
  // On failure the message is replaced by the status text.
  if (!s.ok()) *message = s.ToString();
  return s.ok();
}

bool RollbackAllAreas(std::string* note) {
  WorkAreaSet& set = WorkAreaSet::Get();
  // Pending changes are checked first, because the rollback empties every area.
  const bool pending = set.HasPendingChanges();
  Status s = set.RollbackAll();
  if (note != nullptr) {
    note->clear();
    if (!s.ok()) {
      *note = "the tables could not be put back: " + s.message();
    } else if (pending) {
      *note = "every table change since the last commit was rolled back";
    }
  }
  return s.ok();
}

}  // namespace rt::tables
