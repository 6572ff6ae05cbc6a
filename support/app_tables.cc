#include "support/app_tables.h"

#include <cctype>

namespace support {
namespace {

constexpr AppTable kTables[] = {
    {"MORBREPT", "MOR01", 5},
    {"MORBUPLD", "MUP01", 1},
};

constexpr AppField kFields[] = {
    {kReportDateField, 'D', "reads"},
    {"MMWR_WEEK", 'C', "writes"},
    {"MMWR_YEAR", 'C', "writes"},
    {"MORB_DW", 'D', "writes"},
    {"MORB_TW", 'C', "writes"},
};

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

}  // namespace

const AppTable* FindAppTable(std::string_view alias) {
  for (const AppTable& t : kTables) {
    if (SameNoCase(t.alias, alias)) return &t;
  }
  return nullptr;
}

std::span<const AppTable> AppTables() { return kTables; }

std::span<const AppField> AppFields() { return kFields; }

}  // namespace support
