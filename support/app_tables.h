// The application's tables that the MMWR patch changes, and what its run
// relies on in each: the order bag it opens, the order of that bag it walks
// (which must sort every record by report date, ascending), and the fields
// it reads and writes.  DBEOPEN checks an opened table against its entry
// before the patch asks for anything.
#ifndef SUPPORT_APP_TABLES_H_
#define SUPPORT_APP_TABLES_H_

#include <span>
#include <string_view>

namespace support {

struct AppTable {
  std::string_view alias;       // the table's alias, upper case ("MORBREPT")
  std::string_view bag;         // its order bag, without extension ("MOR01")
  int date_order;               // the order of that bag the run walks
};

// A field the run reads or writes, with the type it must have.
struct AppField {
  std::string_view name;
  char type;                    // 'C' character, 'D' date
  std::string_view use;         // what the run does with it, for messages
};

// The field every order the run walks sorts on: the report date.
inline constexpr std::string_view kReportDateField = "REPT_DT";

// The entry of the table opened under `alias`, in upper case as
// AliasOfTable gives it; nullptr when the patch does not change that table.
const AppTable* FindAppTable(std::string_view alias);

// Every table of the catalogue.
std::span<const AppTable> AppTables();

// The fields the run uses in every table of the catalogue.
std::span<const AppField> AppFields();

}  // namespace support

#endif  // SUPPORT_APP_TABLES_H_
