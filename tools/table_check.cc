// dbftool check: the table's header, each bag's directory and each tag
// against the records.
#include "tools/table_check.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "runtime/api/runtime.h"
#include "runtime/tables/index_bag.h"

namespace dbftool {
namespace {

using rt::tables::IndexEntry;
using rt::tables::KeyType;
using rt::tables::Order;
using rt::tables::Status;
using rt::tables::WorkArea;

// "/data/MORBREPT.DBF" gives "MORBREPT.DBF"; a path with no slash comes back unchanged.
std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Character and logical keys are quoted, numeric and date keys are decoded to text, and any other
// type is bare hex with two digits per byte.
std::string Printable(const std::string& key, KeyType type) {
  if (type == KeyType::kCharacter || type == KeyType::kLogical) {
    // Control bytes are escaped, so that the verdict stays one line.
    std::string text = "'";
    char buf[8];
    for (unsigned char c : key) {
      // A newline shows as \x0a, while bytes from 0x80 up pass through as they are.
      if (c < 0x20 || c == 0x7F) {
        std::snprintf(buf, sizeof buf, "\\x%02x", c);
        text += buf;
      } else {
        text += static_cast<char>(c);
      }
    }
    return text + "'";
  }
  if (type == KeyType::kNumeric) return rt::NumberToText(rt::tables::DecodeNumericKey(key));
  if (type == KeyType::kDate) return rt::DateToDtos(rt::Date{rt::tables::DecodeDateKey(key)});
  std::string hex;
  char buf[4];
  for (unsigned char c : key) {
    std::snprintf(buf, sizeof buf, "%02x", c);
    hex += buf;
  }
  return hex;
}

// Prints the verdict on one part; returns whether it was sound.
bool Report(const std::string& what, const std::string& fault, const std::string& ok_detail) {
  // An empty fault means sound and prints "what ok (detail)"; otherwise the line is "what BAD:
  // fault".
  const std::string line =
      fault.empty() ? what + " ok (" + ok_detail + ")\n" : what + " BAD: " + fault + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  return fault.empty();
}

// The pairs tag `o` must hold, in its order, from the keys of the records.
std::vector<IndexEntry> Expected(const Order& o, std::vector<IndexEntry> want) {
  const rt::tables::TagInfo& info = o.bag->tags()[static_cast<size_t>(o.tag)];
  // Pairs sort by key and then record number; a unique tag keeps the first of equal keys, which is
  // the lowest record; descending reverses everything. A@3, A@1, B@2 sort to A1, A3, B2; unique
  // leaves A1, B2; descending gives B2, A1.
  std::sort(want.begin(), want.end(), [](const IndexEntry& x, const IndexEntry& y) {
    return x.key != y.key ? x.key < y.key : x.recno < y.recno;
  });
  if (info.unique) {
    want.erase(std::unique(want.begin(), want.end(),
                           [](const IndexEntry& x, const IndexEntry& y) { return x.key == y.key; }),
               want.end());
  }
  if (info.descending) std::reverse(want.begin(), want.end());
  return want;
}

// The first fault of tag `o`: its tree, then its entries against `want`.
std::string TagFault(const Order& o, const std::vector<IndexEntry>& want) {
  // The tree is verified before it is walked, and a tree fault is returned in place of any entry
  // comparison.
  Status s = o.bag->Verify(o.tag);
  if (!s.ok()) return s.message();
  std::unique_ptr<rt::tables::IndexCursor> c;
  s = o.bag->NewCursor(o.tag, &c);
  if (s.ok()) s = c->First();
  size_t i = 0;
  // The cursor and `want` advance together, and the first disagreement ends the check, with its
  // position counted from 1.
  for (; s.ok() && c->Valid(); ++i, s = c->Next()) {
    if (i >= want.size()) {
      return "entry " + std::to_string(i + 1) + " (key " + Printable(c->key(), o.key_type) +
             ", record " + std::to_string(c->recno()) + ") is extra: the table gives only " +
             std::to_string(want.size()) + " entries";
    }
    if (c->key() != want[i].key || c->recno() != want[i].recno) {
      return "entry " + std::to_string(i + 1) + " is key " + Printable(c->key(), o.key_type) +
             " record " + std::to_string(c->recno()) + "; the table gives key " +
             Printable(want[i].key, o.key_type) + " record " + std::to_string(want[i].recno);
    }
  }
  // A cursor error during the walk is reported ahead of any shortfall in the entry count.
  if (!s.ok()) return s.message();
  if (i < want.size()) {
    return "record " + std::to_string(want[i].recno) + " (key " +
           Printable(want[i].key, o.key_type) + ") is missing: the tag has " + std::to_string(i) +
           " entries, the table gives " + std::to_string(want.size());
  }
  return "";
}

// The first fault of a tag whose keys cannot be computed: its tree, then
// its record numbers (each inside the table, none twice).  `*entries` gets
// the number of entries.
std::string UncheckableTagFault(const Order& o, uint32_t count, uint64_t* entries) {
  Status s = o.bag->Verify(o.tag);
  if (!s.ok()) return s.message();
  std::unique_ptr<rt::tables::IndexCursor> c;
  s = o.bag->NewCursor(o.tag, &c);
  if (s.ok()) s = c->First();
  // The slots are indexed by record number and slot 0 goes unused; the range check below runs
  // before each lookup, so r always fits.
  std::vector<bool> seen(static_cast<size_t>(count) + 1);
  uint64_t i = 0;
  for (; s.ok() && c->Valid(); ++i, s = c->Next()) {
    const uint32_t r = c->recno();
    if (r < 1 || r > count) {
      return "entry " + std::to_string(i + 1) + " names record " + std::to_string(r) +
             "; the table has " + std::to_string(count);
    }
    if (seen[r]) return "record " + std::to_string(r) + " is listed twice";
    seen[r] = true;
  }
  if (!s.ok()) return s.message();
  *entries = i;
  return "";
}

}  // namespace

Verdict CheckArea(WorkArea& a,
                  const std::function<void(const std::string&, uint64_t, uint64_t)>& progress) {
  bool sound = true;
  bool all_checked = true;
  const std::string table = a.table().name();
  std::string notes;
  // The table's notes are joined with "; ", and any note makes the table line BAD.
  for (const std::string& n : a.table().notes()) notes += (notes.empty() ? "" : "; ") + n;
  const uint32_t count = a.RecordCount();
  // `sound &=` keeps the checks going after a fault, so every part still gets its line.
  sound &= Report("table " + BaseName(table), notes, std::to_string(count) + " records");

  for (int b = 0; b < a.bag_count(); ++b) {
    rt::tables::IndexBag& bag = a.bag(b);
    const Status s = bag.VerifyDirectory();
    sound &= Report("bag " + BaseName(bag.file_name()) + " directory", s.ok() ? "" : s.message(),
                    std::to_string(bag.tags().size()) + " tags");
  }

  const int orders = a.order_count();
  bool computable = false;
  // The records are read only when at least one order has keys that can be computed.
  for (int n = 1; n <= orders; ++n) computable |= a.order(n).unusable.empty();
  std::vector<std::vector<IndexEntry>> keys(static_cast<size_t>(orders));
  // One pass over the records serves every usable order: keys[n - 1] collects order n's pairs, but
  // only for records that KeyOf marks as in the tag.
  for (uint32_t r = 1; r <= count && computable; ++r) {
    Status s = a.GoTo(r);
    if (!s.ok()) {
      // A record that cannot be read is raised as a runtime read error and does not become a
      // verdict line.
      rt::Raise(rt::ErrorInfo{s.message(), "check", {}, "TABLES", rt::kErrRead, 0, 0, table});
    }
    for (int n = 1; n <= orders; ++n) {
      if (!a.order(n).unusable.empty()) continue;
      bool in = false;
      std::string key = a.KeyOf(n, &in);
      if (in) keys[static_cast<size_t>(n - 1)].push_back({std::move(key), r});
    }
    // Progress is reported every 65536 records and at the last one.
    if (r % 65536 == 0 || r == count) progress("keys", r, count);
  }
  for (int n = 1; n <= orders; ++n) {
    const Order& o = a.order(n);
    char label[32];
    // Names are left-justified in 10 columns, so the verdicts line up.
    std::snprintf(label, sizeof label, "tag %-10s", o.name.c_str());
    // For an unusable order, only the tree and the record numbers are checked: a fault reports it
    // BAD, and otherwise it is printed as not checkable.
    if (!o.unusable.empty()) {
      uint64_t entries = 0;
      const std::string fault = UncheckableTagFault(o, count, &entries);
      if (!fault.empty()) {
        sound &= Report(label, fault, "");
      } else {
        all_checked = false;
        std::printf("%s NOT CHECKABLE: its %s; keys not compared (tree sound, %llu entries)\n",
                    label, o.unusable.c_str(), static_cast<unsigned long long>(entries));
      }
      continue;
    }
    // Each order's collected keys are used once, so they are moved out rather than copied.
    const std::vector<IndexEntry> want = Expected(o, std::move(keys[static_cast<size_t>(n - 1)]));
    sound &= Report(label, TagFault(o, want), std::to_string(want.size()) + " entries");
  }
  // Any fault gives kFault even when some tags could not be checked; kSound needs every tag
  // compared.
  if (!sound) return Verdict::kFault;
  return all_checked ? Verdict::kSound : Verdict::kNotCheckable;
}

}  // namespace dbftool
