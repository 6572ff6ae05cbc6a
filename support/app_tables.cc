/*
 * Holds the fixed catalogue of application tables and fields the run uses, and finds a table by
 * its alias.
 */
#include "support/app_tables.h"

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

}  // namespace

const AppTable* FindAppTable(std::string_view alias) {
  for (const AppTable& t : kTables) {
    // The comparison is exact, so the alias must already be upper case; the result points into the
    // static array.
    if (t.alias == alias) return &t;
  }
  return nullptr;
}

std::span<const AppTable> AppTables() { return kTables; }

std::span<const AppField> AppFields() { return kFields; }

}  // namespace support
