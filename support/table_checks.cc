#include "support/table_checks.h"

#include <cctype>
#include <cstdint>
#include <string>

#include "runtime/api/runtime.h"
#include "runtime/api/tables.h"
#include "support/error_trap.h"

namespace support {
namespace {

std::string Upper(std::string_view text) {
  std::string out;
  for (char c : text) out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Both separators count: "a/b\\c.dbf" gives "c.dbf".
std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Removes every occurrence of `piece` from `text`.
void Erase(std::string* text, std::string_view piece) {
  // The search resumes at the point of removal, because erasing shifts the rest of the text left
  // onto it.
  for (size_t at = text->find(piece); at != std::string::npos; at = text->find(piece, at)) {
    text->erase(at, piece.size());
  }
}

// Runs `body` with area `area` current, then makes the area that was
// current before current again, whatever happens.
class AreaScope {
 public:
  explicit AreaScope(int area) : saved_(rt::tables::CurrentArea()) {
    rt::tables::SelectArea(area);
  }
  ~AreaScope() { rt::tables::SelectArea(saved_); }
  AreaScope(const AreaScope&) = delete;
  AreaScope& operator=(const AreaScope&) = delete;

 private:
  int saved_;
};

// Checks each field by name in `area` and judges its type from the value GetField returns, without
// changing the current area.
bool CheckFields(int area, const std::string& table, Problem* problem) {
  for (const AppField& f : AppFields()) {
    const int index = rt::tables::FieldIndex(area, f.name);
    // The kind is used only in the message; the type test below checks only 'D' and 'C', so other
    // types pass it.
    const std::string kind = f.type == 'D' ? "date" : "character";
    if (index == 0) {
      *problem = {"Cannot use table " + table,
                  "it has no field " + std::string(f.name) + " (" + kind + "), which the run " +
                      std::string(f.use),
                  "Open the right data folder, or restore the table from a backup."};
      return false;
    }
    const rt::Value value = rt::tables::GetField(area, index);
    if ((f.type == 'D' && !value.is_date()) || (f.type == 'C' && !value.is_string())) {
      *problem = {"Cannot use table " + table,
                  "its field " + std::string(f.name) + " is not a " + kind +
                      " field, which the run " + std::string(f.use),
                  "Open the right data folder, or restore the table from a backup."};
      return false;
    }
  }
  return true;
}

// What is wrong with the definition of the order the run walks; empty when
// nothing is.
std::string DefinitionFault(const rt::tables::OrderInfo& order, const std::string& label) {
  // The checks run in this order and only the first fault is reported.
  if (!SortsByDateField(order.key, kReportDateField)) {
    return label + " is on " + order.key + ", not on the report date " +
           std::string(kReportDateField);
  }
  if (order.descending) {
    return label + " sorts descending; the run walks the report dates in ascending order";
  }
  if (!order.condition.empty()) {
    return label + " has the condition FOR " + order.condition +
           ", which leaves records out; the run must see every record";
  }
  if (order.unique) {
    return label + " is unique: it keeps one record per report date; the run must see every "
                   "record";
  }
  return std::string();
}

bool CheckDateOrder(int area, const AppTable& table, const std::string& bag_name,
                    Problem* problem) {
  const std::string table_name(table.alias);
  const std::string n = std::to_string(table.date_order);
  const std::string restore = "Restore " + bag_name + " from a backup: order " + n +
                              " must be on DTOS(" + std::string(kReportDateField) +
                              "), ascending, for every record.";
  rt::tables::OrderInfo order;
  // When the order number is not in the bag, the message gives ORDCOUNT, the number of orders the
  // current area holds.
  if (!rt::tables::DescribeOrder(area, table.date_order, &order)) {
    const int count = static_cast<int>(rt::Call("ORDCOUNT").num());
    *problem = {"Cannot use order bag " + bag_name + " of table " + table_name,
                "it holds " + std::to_string(count) + " orders; the run walks order " + n +
                    ", which must sort the records by report date",
                restore};
    return false;
  }
  const std::string label = "order " + n + " (tag " + order.name + ")";
  const std::string what = "Cannot use order bag " + bag_name + " of table " + table_name;
  if (std::string fault = DefinitionFault(order, label); !fault.empty()) {
    *problem = {what, fault, restore};
    return false;
  }
  const std::string rebuild = "Rebuild it with: dbftool reindex " +
                              rt::tables::TableFile(area) + " " + order.bag;
  uint64_t entries = 0;
  std::string fault;
  if (!rt::tables::VerifyOrder(area, table.date_order, &entries, &fault)) {
    *problem = {what, label + " is damaged: " + fault, rebuild};
    return false;
  }
  const double records = rt::Call("RECCOUNT").num();
  // Conditional and unique orders have already been refused, so each record should have one key.
  // For example, 1200 keys for 1201 records means the order is out of date.
  if (static_cast<double>(entries) != records) {
    *problem = {what,
                label + " holds " + std::to_string(entries) + " keys for the " +
                    rt::NumberToText(records) +
                    " records of the table: it is out of date",
                rebuild};
    return false;
  }
  return true;
}

}  // namespace

// "dtos( field->rept_dt ) + cust" is upper-cased and stripped of blanks, then its alias prefix is
// removed, leaving "DTOS(REPT_DT)+CUST". That starts with "DTOS(REPT_DT)+", so the field REPT_DT
// matches. "_FIELD->" is removed first so that no stray "_" remains.
bool SortsByDateField(std::string_view key, std::string_view field) {
  std::string text;
  for (char c : Upper(key)) {
    if (c != ' ' && c != '\t') text += c;
  }
  Erase(&text, "_FIELD->");
  Erase(&text, "FIELD->");
  const std::string name = Upper(field);
  const std::string as_text = "DTOS(" + name + ")";
  return text == name || text == as_text || text.rfind(as_text + "+", 0) == 0;
}

// Fields and writability are checked before the bag is added, so a table failing them has no bag
// opened by this call.
bool CheckAppTable(int area, const AppTable& table, Problem* problem) {
  const std::string name(table.alias);
  if (!CheckFields(area, name, problem)) return false;
  if (const std::string blocker = rt::tables::WriteBlocker(area); !blocker.empty()) {
    *problem = {"Cannot change table " + name, blocker, ""};
    return false;
  }
  AreaScope scope(area);
  const std::string bag(table.bag);
  rt::Value error;
  const std::string bag_name = Upper(bag) + ".CDX";
  // A failing ORDLISTADD is trapped and described like a failed table open, naming the bag.
  if (!TrapErrors([&] { rt::Call("ORDLISTADD", {bag}); }, &error)) {
    *problem = OpenProblem("Cannot open order bag " + bag_name + " of table " + name, error);
    return false;
  }
  // The bag stays open (and locked) until the table closes; the area keeps
  // the natural order it was opened with.
  rt::Call("ORDSETFOCUS", {0});
  return CheckDateOrder(area, table, bag_name, problem);
}

// Only MESSAGE is required, because SYSLOG leaves out any other field the log lacks. The file is
// named without its directory.
bool CheckLogTable(int area, Problem* problem) {
  const std::string file = BaseName(rt::tables::TableFile(area));
  if (const std::string blocker = rt::tables::WriteBlocker(area); !blocker.empty()) {
    *problem = {"Cannot write to the log " + file, blocker, ""};
    return false;
  }
  if (rt::tables::FieldIndex(area, "MESSAGE") == 0) {
    *problem = {"Cannot write to the log " + file,
                "it has no field MESSAGE, which every entry is written to",
                "Move it away; the log is created again when it is missing."};
    return false;
  }
  return true;
}

}  // namespace support
