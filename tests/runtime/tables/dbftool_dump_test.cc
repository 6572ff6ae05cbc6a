// dbftool dump and check on tables other writers made: the three fixture
// tables dumped whole, binary fields included; the fixture bags, whose key
// expressions name columns the tables do not have, walked along their
// stored keys and reported as not checkable; such a tag beside a table's
// own (dump, check and a refused reindex); every kind of field and the CSV
// quoting on a hand-made table; text converted from the code page the
// table's header names.
#include <iconv.h>

#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "runtime/tables/file.h"
#include "runtime/tables/index_bag.h"
#include "tests/testing/command.h"
#include "tests/testing/libraries.h"
#include "tests/testing/table_builder.h"
#include "tests/testing/temp_folder.h"

namespace {

using testing_support::CommandResult;

CommandResult Dbftool(const std::string& args) {
  return testing_support::RunCommand(testing_support::BinDir() + "/dbftool " + args);
}

std::string Fixture(const std::string& name) {
  return testing_support::SourceDir() + "/tests/data/fixtures/" + name;
}

// The expected values come from the fixture bytes, read by hand with the
// field layouts of the table format: I is an int32 LE, Y an int64 LE count of ten-thousandths,
// T an int32 LE Julian day number and an int32 LE of milliseconds (day
// 2449749 is 1995-01-31, day 2449813 is 1995-04-05), the later variant's M
// a 4-byte LE memo block number.
TEST(DbftoolDumpTest, FixtureTablesDumpWhole) {
  struct Case {
    const char* table;
    const char* args;
    const char* want;
  };
  const Case cases[] = {
      // KEY_NAME C50, VALUE I4: 15 00 00 00 = 21, 08 = 8, 02 = 2.
      {"setup.dbf", "--csv",
       "RECNO,DELETED,KEY_NAME,VALUE\n"
       "1,,CALLS,21\n"
       "2,,CONTACTS,8\n"
       "3,,CONTACT_TYPES,2\n"},
      {"setup.dbf", "",
       "1   | CALLS | 21\n"
       "2   | CONTACTS | 8\n"
       "3   | CONTACT_TYPES | 2\n"},
      // Three I fields, EXPENSEITE Y (record 1: f0 c3 41 00 ... = 4310000),
      // EXPENSEIT2 C50, EXPENSEDAT T (record 1: 56 61 25 00 = day 2449750,
      // then 0 milliseconds).
      {"expense_details.dbf", "--csv",
       "RECNO,DELETED,EXPENSEDET,EXPENSEREP,EXPENSECAT,EXPENSEITE,EXPENSEIT2,EXPENSEDAT\n"
       "1,,1,1,2,431.0000,Plane ticket,1995-02-01 00:00:00\n"
       "2,,2,1,1,33.0000,Breakfast meeting with Tom,1995-02-02 00:00:00\n"
       "3,,3,2,5,45.0000,Annual Dues - Northwind Traders,1995-01-31 00:00:00\n"
       "4,,4,2,1,25.0000,Northwind Traders Lunch,1995-01-31 00:00:00\n"
       "5,,5,3,1,1500.0000,Lunch for press tour,1995-04-05 00:00:00\n"
       "6,,6,3,4,750.0000,Magician for press (entertainment),1995-04-05 00:00:00\n"},
      // Two I fields, two C fields, EXPENSERP2 M4 (08, 09, 0a), DATESUBMIT
      // T (72 61 25 00 = day 2449778), ADVANCEAMO Y (record 3: 40 78 7d 01
      // = 25000000), DEPARTMENT C30, PAID L.
      {"expense_reports.dbf", "--csv",
       "RECNO,DELETED,EXPENSEREP,EMPLOYEEID,EXPENSETYP,EXPENSERPT,EXPENSERP2,DATESUBMIT,"
       "ADVANCEAMO,DEPARTMENT,PAID\n"
       "1,,1,1,,Feb. '95 Sales Trip,8,1995-03-01 00:00:00,0.0000,,F\n"
       "2,,2,2,,Northwind Traders Annual Dues,9,1995-01-31 00:00:00,45.0000,,F\n"
       "3,,3,3,,Press Tour '95,10,1995-04-05 00:00:00,2500.0000,,F\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.table) + " " + c.args);
    const CommandResult r = Dbftool("dump " + Fixture(c.table) + " " + c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.want);
    EXPECT_EQ(r.err, "");
  }
}

// The record numbers of a CSV dump, in the order printed.
std::vector<int> RecordsOf(const std::string& csv) {
  std::vector<int> records;
  size_t at = csv.find('\n');  // after the header line
  while (at != std::string::npos && at + 1 < csv.size()) {
    records.push_back(std::stoi(csv.substr(at + 1)));
    at = csv.find('\n', at + 1);
  }
  return records;
}

// Orders follow the keys stored in the bags.  EXPENSECAT holds the table's
// category ids 2,1,5,1,1,4 (records 1..6), so equal keys 1 come first by
// record number; DATESUBMIT holds the days 1995-03-01, 01-31 and 04-05.
TEST(DbftoolDumpTest, OrdersOfFixtureBagsFollowTheirStoredKeys) {
  struct Case {
    const char* base;
    const char* order;
    std::vector<int> records;
    const char* warning;  // "" for none
  };
  const Case cases[] = {
      {"expense_details", "EXPENSECAT", {2, 4, 5, 1, 6, 3},
       "tag EXPENSECAT: its key 'expensecategoryid' does not evaluate against the table"},
      {"expense_details", "2", {1, 2, 3, 4, 5, 6}, "tag EXPREPID: its key 'expensereportid'"},
      {"expense_details", "primarykey", {1, 2, 3, 4, 5, 6}, "tag PRIMARYKEY: its key"},
      {"expense_reports", "DATESUBMIT", {2, 1, 3}, "tag DATESUBMIT: its key 'datesubmitted'"},
      {"expense_reports", "EMPLOYEEID", {1, 2, 3},
       "its key 'employeeid' reads field EMPLOYEEID of type I, whose keys this runtime cannot "
       "compute"},
      {"setup", "KEY_NAME", {1, 2, 3}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " order " + c.order);
    const std::string base = Fixture(c.base);
    const CommandResult r =
        Dbftool("dump " + base + ".dbf --bag " + base + ".cdx --order " + c.order + " --csv");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(RecordsOf(r.out), c.records) << r.out;
    if (*c.warning == '\0') {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
    }
  }
}

// check names each tag it cannot compute and still checks its tree and
// record numbers: the fixture bags are sound but not checkable (status 3),
// setup's tag is checked (status 0), and a table cut short of the records
// the tags name is a fault (status 1).
TEST(DbftoolDumpTest, CheckReportsTagsItCannotCompute) {
  struct Case {
    std::string table, bag;
    int status;
    std::vector<const char*> says;
  };
  const testing_support::TempFolder folder("dumpcheck");
  const std::string& dir = folder.path();
  // expense_details with its sixth record cut off: header count 5.
  std::string cut = testing_support::ReadFileBytes(Fixture("expense_details.dbf"));
  ASSERT_EQ(cut.size(), 963u);
  cut.resize(488 + 5 * 79);
  cut[4] = 5;
  ASSERT_TRUE(testing_support::WriteFileBytes(dir + "/cut.dbf", cut));
  const Case cases[] = {
      {Fixture("setup.dbf"), Fixture("setup.cdx"), 0, {"tag KEY_NAME   ok (3 entries)"}},
      {Fixture("expense_details.dbf"), Fixture("expense_details.cdx"), 3,
       {"table expense_details.dbf ok (6 records)",
        "tag PRIMARYKEY NOT CHECKABLE: its key 'expensedetailid' does not evaluate against the "
        "table",
        "tag EXPREPID   NOT CHECKABLE: its key 'expensereportid'",
        "tag EXPENSECAT NOT CHECKABLE: its key 'expensecategoryid'", "(tree sound, 6 entries)"}},
      {Fixture("expense_reports.dbf"), Fixture("expense_reports.cdx"), 3,
       {"tag DATESUBMIT NOT CHECKABLE: its key 'datesubmitted'",
        "tag EMPLOYEEID NOT CHECKABLE: its key 'employeeid' reads field EMPLOYEEID of type I"}},
      {dir + "/cut.dbf", Fixture("expense_details.cdx"), 1,
       {"table cut.dbf ok (5 records)",
        "tag PRIMARYKEY BAD: entry 6 names record 6; the table has 5",
        "tag EXPENSECAT BAD: entry 5 names record 6; the table has 5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    const CommandResult r = Dbftool("check " + c.table + " " + c.bag);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    for (const char* says : c.says) {
      EXPECT_NE(r.out.find(says), std::string::npos) << says << "\n" << r.out;
    }
  }
}

// T.DBF (NAME C4: b, a, c) is a classic table we may write.  Its bag holds
// NAME, its own, and GHOST, made for another table: GHOST's key names a
// column T.DBF does not have, and its stored keys put the records in the
// order 2 3 1.  dump walks GHOST along those keys; check checks NAME and
// reports GHOST not checkable; reindex, which must compute every key,
// fails naming the tag and its expression and changes neither file.
TEST(DbftoolDumpTest, ForeignTagBesideTheTablesOwn) {
  const testing_support::TempFolder folder("dumpghost");
  const std::string& dir = folder.path();
  testing_support::TableSpec spec;
  spec.fields = {{"NAME", 'C', 4}};
  spec.rows = {{"b"}, {"a"}, {"c"}};
  ASSERT_TRUE(testing_support::WriteFileBytes(dir + "/T.DBF", testing_support::BuildTable(spec)));
  {
    rt::tables::OpenOptions o;
    o.create = true;
    std::unique_ptr<rt::tables::File> f;
    ASSERT_TRUE(rt::tables::OpenPosixFile(dir + "/T.CDX", o, &f).ok());
    std::unique_ptr<rt::tables::IndexBag> bag;
    ASSERT_TRUE(rt::tables::IndexBag::Create(std::move(f), &bag).ok());
    rt::tables::TagSpec own{"NAME", "NAME", "", false, false, 4};
    ASSERT_TRUE(bag->AddTag(own, {{"b   ", 1}, {"a   ", 2}, {"c   ", 3}}).ok());
    rt::tables::TagSpec ghost{"GHOST", "LONGCOLUMNNAME", "", false, false, 4};
    ASSERT_TRUE(bag->AddTag(ghost, {{"z   ", 1}, {"x   ", 2}, {"y   ", 3}}).ok());
    ASSERT_TRUE(bag->Close().ok());
  }
  const std::string table = dir + "/T.DBF", bag = dir + "/T.CDX";
  const std::string table_bytes = testing_support::ReadFileBytes(table);
  const std::string bag_bytes = testing_support::ReadFileBytes(bag);

  CommandResult r = Dbftool("dump " + table + " --bag " + bag + " --order GHOST --csv");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(RecordsOf(r.out), (std::vector<int>{2, 3, 1})) << r.out;
  EXPECT_NE(r.err.find("tag GHOST: its key 'LONGCOLUMNNAME' does not evaluate"), std::string::npos)
      << r.err;

  r = Dbftool("check " + table + " " + bag);
  EXPECT_EQ(r.status, 3) << r.out << r.err;
  EXPECT_NE(r.out.find("tag NAME       ok (3 entries)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("tag GHOST      NOT CHECKABLE: its key 'LONGCOLUMNNAME' does not evaluate"),
            std::string::npos)
      << r.out;

  r = Dbftool("reindex " + table + " " + bag);
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_NE(r.err.find("tag GHOST: key 'LONGCOLUMNNAME' cannot be computed for this table"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(testing_support::ReadFileBytes(table), table_bytes);
  EXPECT_EQ(testing_support::ReadFileBytes(bag), bag_bytes);
}

// Every kind of field on one hand-made table of the later variant, with the
// values that test the edges: CSV quoting of commas, quotes, CR, LF; text
// holding a NUL; N text kept as stored (an overflow row of '*' included);
// an impossible date kept as stored; L not set; the extremes of I and Y;
// T with and without milliseconds, and one that is not a date-time; B as
// the shortest text of the double; blank binary fields (an appended blank
// record); a memo block number; the null-flag bits; a type dump does not
// know.  A warning names each field shown in hex, once.
TEST(DbftoolDumpTest, EveryFieldKindAndCsvQuoting) {
  using Bytes = std::string;
  testing_support::TableSpec spec;
  spec.version = 0x30;
  spec.fields = {{"NAME", 'C', 12}, {"QTY", 'N', 8, 2}, {"WHEN", 'D', 8},  {"OK", 'L', 1},
                 {"CNT", 'I', 4},   {"PRICE", 'Y', 8, 4}, {"STAMP", 'T', 8}, {"REAL", 'B', 8},
                 {"NOTE", 'M', 10}, {"ODD", 'Q', 3},     {"_NullFlags", '0', 1}};
  spec.rows = {
      {"a,b \"q\"", "   12.50", "20260229", "y", Bytes("\xfe\xff\xff\xff", 4),
       Bytes("\x00\x00\x00\x00\x00\x00\x00\x80", 8),
       // day 2461079 (2026-02-07), 49530123 ms (13:45:30.123)
       Bytes("\x97\x8d\x25\x00\x0b\xc5\xf3\x02", 8),
       Bytes("\x9a\x99\x99\x99\x99\x99\xb9\x3f", 8),  // 0.1
       "        17", Bytes("\x00\x01\xff", 3), Bytes("\x05", 1)},
      {"cr\ronly", "********", "        ", "?", Bytes("\xff\xff\xff\x7f", 4),
       Bytes("\x01\x00\x00\x00\x00\x00\x00\x00", 8), Bytes("\x55\x61\x25\x00\x00\x00\x00\x00", 8),
       Bytes("\x9c\x75\x00\x88\x3c\xe4\x37\x7e", 8),  // 1e300
       "          ", Bytes("abc"), Bytes("\x00", 1)},
      {Bytes("x\0y \xe9\x80", 6), "", "20000229", "n", "    ", "        ",
       Bytes("\x01\x00\x00\x00\x00\x00\x00\x00", 8),  // day 1: no date-time
       Bytes("\x00\x00\x00\x00\x00\x00\x00\x80", 8),  // -0
       "         0", Bytes("\x00\x00\x00", 3), Bytes("\x00", 1)},
      {"lf\nonly"},  // the rest blank, as in an appended blank record
  };
  spec.deleted = {false, false, true, false};
  const testing_support::TempFolder folder("dumpkinds");
  const std::string& dir = folder.path();
  ASSERT_TRUE(testing_support::WriteFileBytes(dir + "/K.DBF", testing_support::BuildTable(spec)));

  const std::string header =
      "RECNO,DELETED,NAME,QTY,WHEN,OK,CNT,PRICE,STAMP,REAL,NOTE,ODD,_NullFlags\n";
  const std::string row1 =
      "1,,\"a,b \"\"q\"\"\",12.50,20260229,T,-2,-922337203685477.5808,"
      "2026-02-07 13:45:30.123,0.1,17,0x0001ff,0x05\n";
  const std::string row2 =
      "2,,\"cr\ronly\",********,,,2147483647,0.0001,1995-01-31 00:00:00,1e+300,,0x616263,0x00\n";
  auto row3 = [](const std::string& text) {
    return "3,*," + text + ",,2000-02-29,F,,,0x0100000000000000,-0,,0x000000,0x00\n";
  };
  const std::string row4 = "4,,\"lf\nonly\",,,,,,,,,0x202020,0x20\n";
  CommandResult r = Dbftool("dump " + dir + "/K.DBF --csv");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, header + row1 + row2 + row3(Bytes("x\0y \xc3\xa9\xe2\x82\xac", 9)) + row4);
  const std::vector<std::string> warnings = {
      "K.DBF: field ODD (type Q, 3 bytes) has a type dump does not know; shown in hex\n",
      "K.DBF: field STAMP (type T, 8 bytes) holds a value that is not a date-time; shown in hex\n"};
  for (const std::string& w : warnings) {
    const size_t at = r.err.find(w);
    EXPECT_NE(at, std::string::npos) << w << r.err;
    EXPECT_EQ(r.err.find(w, at + 1), std::string::npos) << "twice: " << w;
  }
  EXPECT_EQ(r.err.find("_NullFlags"), std::string::npos) << r.err;

  r = Dbftool("dump " + dir + "/K.DBF --csv --raw");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, header + row1 + row2 + row3(Bytes("x\0y \xe9\x80", 6)) + row4);

  // The listing keeps every field of a row too.
  r = Dbftool("dump " + dir + "/K.DBF");
  EXPECT_NE(r.out.find(Bytes("3 * | x\0y", 9) +
                       " \xc3\xa9\xe2\x82\xac |  | 2000-02-29 | F |  |  | 0x0100000000000000 | -0 "
                       "|  | 0x000000 | 0x00\n"),
            std::string::npos)
      << r.out;
}

// Text is converted from the code page the header's mark names: unmarked
// and 0x03 are 1252; other marks through the system's converters; a mark
// with no converter, or no code page, leaves the bytes as stored, with a
// warning.
TEST(DbftoolDumpTest, TextIsConvertedFromTheTablesCodePage) {
  struct Case {
    uint8_t mark;
    std::string stored;
    std::string shown;
    const char* converter;  // the system converter the mark needs, or nullptr
    const char* warning;    // "" for none
  };
  const Case cases[] = {
      {0x00, "\x80\xe9", "\u20ac\u00e9", nullptr, ""},
      {0x03, "\x80\xe9", "\u20ac\u00e9", nullptr, ""},
      {0x02, "\x82\x9a", "\u00e9\u00dc", "CP850", ""},    // code page 850
      {0xC9, "\xc0\xff", "\u0410\u044f", "CP1251", ""},   // code page 1251
      {0x68, "\x82\x9a", "\x82\x9a", nullptr, "code page 895 (mark 0x68) cannot be converted"},
      {0x4F, "\x82\x9a", "\x82\x9a", nullptr, "code-page mark 0x4F names no code page"},
  };
  const testing_support::TempFolder folder("dumpcp");
  const std::string& dir = folder.path();
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mark));
    if (c.converter != nullptr) {
      iconv_t cd = iconv_open("UTF-8", c.converter);
      if (cd == iconv_t(-1)) {
        ADD_FAILURE() << "this system has no converter for " << c.converter;
        continue;
      }
      iconv_close(cd);
    }
    testing_support::TableSpec spec;
    spec.code_page_mark = c.mark;
    spec.fields = {{"TEXT", 'C', 2}};
    spec.rows = {{c.stored}};
    const std::string path = dir + "/cp" + std::to_string(c.mark) + ".dbf";
    ASSERT_TRUE(testing_support::WriteFileBytes(path, testing_support::BuildTable(spec)));
    const CommandResult r = Dbftool("dump " + path + " --csv");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "RECNO,DELETED,TEXT\n1,," + c.shown + "\n");
    if (*c.warning == '\0') {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
    }
  }
}

}  // namespace
