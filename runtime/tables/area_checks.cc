// What a program can ask of an open area before it relies on it
// (runtime/api/tables.h): how its orders are defined, whether an order's
// tree is sound, and whether the table can be changed.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "runtime/api/tables.h"
#include "runtime/tables/journal.h"
#include "runtime/tables/work_area_set.h"

namespace rt::tables {
namespace {

const Order* OrderOf(int area, int n) {
  WorkArea* a = WorkAreaSet::Get().area(area);
  if (a == nullptr || n < 1 || n > a->order_count()) return nullptr;
  return &a->order(n);
}

}  // namespace

bool DescribeOrder(int area, int n, OrderInfo* out) {
  const Order* o = OrderOf(area, n);
  if (o == nullptr) return false;
  const TagInfo& tag = o->bag->tags()[static_cast<size_t>(o->tag)];
  out->name = o->name;
  out->bag = o->bag->file_name();
  out->key = o->key_text;
  out->condition = o->for_text;
  out->descending = tag.descending;
  out->unique = tag.unique;
  return true;
}

bool VerifyOrder(int area, int n, uint64_t* entries, std::string* fault) {
  const Order* o = OrderOf(area, n);
  if (o == nullptr) {
    *fault = "work area " + std::to_string(area) + " has no order " + std::to_string(n);
    return false;
  }
  Status s = WorkAreaSet::Get().area(area)->ApplyKeyBatches();
  if (s.ok()) s = o->bag->CheckShape(o->tag, entries);
  if (!s.ok()) {
    *fault = s.message();
    return false;
  }
  return true;
}

std::string WriteBlocker(int area) {
  WorkArea* a = WorkAreaSet::Get().area(area);
  if (a == nullptr) return "no table is in use in work area " + std::to_string(area);
  if (!a->table().read_only_reason().empty()) return a->table().read_only_reason();
  // A change starts its journal beside the first file it writes; a folder
  // that takes no new files (permissions, a read-only mount) would stop
  // the change at its first record.
  const std::string folder = DirectoryOf(a->table().name());
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return "its folder " + folder + " does not let files be created (" +
           std::strerror(errno) + "), so the journal of a change (" + kJournalName +
           ") cannot be made there";
  }
  return std::string();
}

std::string TableFile(int area) {
  WorkArea* a = WorkAreaSet::Get().area(area);
  return a == nullptr ? std::string() : a->table().name();
}

}  // namespace rt::tables
