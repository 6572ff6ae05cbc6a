// DBEOPEN, DBECLOSE and SEEKER, over the runtime's table built-ins.
#include "support/table_access.h"

#include <cctype>
#include <string>
#include <vector>

#include "runtime/api/tables.h"
#include "support/app_tables.h"
#include "support/error_trap.h"
#include "support/refusal.h"
#include "support/syslog.h"
#include "support/table_checks.h"

namespace support {
namespace {

// The names of argument 1, checked: an array of non-empty character values.
std::vector<std::string> TableNames(rt::Frame& frame, const char* func) {
  const rt::Value& list = frame.arg(0);
  if (!list.is_array()) rt::RaiseArgError(1, func, "array of table names expected");
  std::vector<std::string> names;
  for (const rt::Value& v : list.array()->items) {
    const rt::Value& name = v.deref();
    if (!name.is_string() || name.str().empty()) {
      rt::RaiseArgError(1, func,
                        "every element must be a table name, got " + rt::LiteralForMessage(name));
    }
    names.push_back(name.str());
  }
  return names;
}

void CloseArea(int area) {
  rt::Call("DBSELECTAREA", {area});
  rt::Call("DBCLOSEAREA");
}

// Set while the log is open because DBEOPEN opened it.
bool log_opened_here = false;

bool AnyAppTableOpen() {
  for (const AppTable& table : AppTables()) {
    if (rt::tables::AreaOfAlias(table.alias) != 0) return true;
  }
  return false;
}

}  // namespace

std::string AliasOfTable(std::string_view name) {
  size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  std::string alias(name);
  for (char& c : alias) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return alias;
}

rt::Value DbeOpen(rt::Frame& frame) {
  const std::vector<std::string> names = TableNames(frame, "DBEOPEN");
  const rt::Value& mode = frame.arg(1);
  if (!mode.is_nil() && !mode.is_logical()) {
    rt::RaiseArgError(2, "DBEOPEN", "logical expected (.T. opens exclusively)");
  }
  const bool shared = !mode.is_true();
  const int start_area = rt::tables::CurrentArea();

  // Everything this call opens, closed again when any step fails, so that
  // nothing is left half done while the message waits.
  std::vector<int> opened;
  auto refuse = [&](const Problem& problem) {
    for (auto it = opened.rbegin(); it != opened.rend(); ++it) {
      rt::Value ignored;
      TrapErrors([&] { CloseArea(*it); }, &ignored);
    }
    rt::tables::SelectArea(start_area);
    Refuse(problem);
    return rt::Value(false);
  };

  bool app_tables = false;
  for (const std::string& name : names) {
    rt::Value error;
    const bool ok = TrapErrors(
        [&] {
          rt::Call("DBUSEAREA", {true, rt::Value(), name, AliasOfTable(name), shared, false});
          opened.push_back(rt::tables::CurrentArea());
        },
        &error);
    if (!ok) {
      return refuse(OpenProblem("Cannot open table " + name, error));
    }
    // A table the patch changes is checked, and its order bag opened and
    // locked, before the caller relies on it.
    if (const AppTable* table = FindAppTable(AliasOfTable(name))) {
      app_tables = true;
      Problem problem;
      if (!CheckAppTable(opened.back(), *table, &problem)) return refuse(problem);
    }
  }

  // The run writes a log entry for every range: the log is opened (created
  // when missing, as SYSLOG does) and checked now as well, and stays open
  // for SYSLOG to use until DBECLOSE.
  if (app_tables && rt::tables::AreaOfAlias(kLogAlias) == 0) {
    rt::Value error;
    if (!TrapErrors([&] { OpenLogTable(); }, &error)) {
      return refuse(OpenProblem(std::string("Cannot open the log ") + kLogAlias + ".DBF", error));
    }
    opened.push_back(rt::tables::CurrentArea());
    Problem problem;
    if (!CheckLogTable(opened.back(), &problem)) return refuse(problem);
    log_opened_here = true;
  }
  rt::tables::SelectArea(start_area);
  return true;
}

rt::Value DbeClose(rt::Frame& frame) {
  const std::vector<std::string> names = TableNames(frame, "DBECLOSE");
  const int start_area = rt::tables::CurrentArea();
  for (const std::string& name : names) {
    const int area = rt::tables::AreaOfAlias(AliasOfTable(name));
    if (area != 0) CloseArea(area);
  }
  // The log DBEOPEN opened goes with the last table it was opened for.
  if (log_opened_here && !AnyAppTableOpen()) {
    const int log = rt::tables::AreaOfAlias(kLogAlias);
    if (log != 0) CloseArea(log);
    log_opened_here = false;
  }
  rt::tables::SelectArea(start_area);
  return rt::Value();
}

rt::Value Seeker(rt::Frame& frame) {
  const rt::Value& table = frame.arg(0);
  if (!table.is_string()) rt::RaiseArgError(1, "SEEKER", "table name expected");
  const rt::Value& order = frame.arg(1);
  if (!order.is_nil() && !order.is_number() && !order.is_string()) {
    rt::RaiseArgError(2, "SEEKER", "order number or name expected");
  }
  const int area = rt::tables::AreaOfAlias(AliasOfTable(table.str()));
  if (area == 0) {
    rt::Raise(rt::ErrorInfo{.description = "table " + table.str() + " is not open",
                            .operation = "SEEKER",
                            .args = {table},
                            .subsystem = "SUPPORT",
                            .gen_code = rt::kErrNoTable});
  }

  const int start_area = rt::tables::CurrentArea();
  rt::tables::SelectArea(area);
  if (!order.is_nil()) rt::Call("ORDSETFOCUS", {order});
  // DBSEEK itself turns a date into the YYYYMMDD text a character key holds.
  const rt::Value found = rt::Call("DBSEEK", {frame.arg(2), true});
  rt::tables::SelectArea(start_area);
  return found;
}

}  // namespace support
