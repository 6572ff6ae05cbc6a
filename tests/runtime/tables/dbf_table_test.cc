// The table file layer: header parsing (good, odd and damaged files), field
// encodings, record writes and appends, and whole-file locks.
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "gtest/gtest.h"
#include "runtime/api/value.h"
#include "runtime/tables/dbf_field.h"
#include "runtime/tables/dbf_table.h"
#include "runtime/tables/file.h"
#include "tests/testing/table_builder.h"
#include "tests/testing/temp_folder.h"

namespace rt::tables {
namespace {

using testing_support::BuildTable;
using testing_support::FieldSpec;
using testing_support::TableSpec;

// The fields total 6 + 3 + 8 + 1 = 18 bytes, and with the leading deletion-flag byte a record is
// 19, the figure the damaged-header cases expect. Values are stored text as it sits in the file:
// AGE right-aligned, bob's BORN blank.
TableSpec SmallSpec() {
  TableSpec t;
  t.fields = {{"NAME", 'C', 6}, {"AGE", 'N', 3}, {"BORN", 'D', 8}, {"OK", 'L', 1}};
  t.rows = {{"ann", "  7", "20010203", "T"}, {"bob", " 42", "        ", "F"}};
  return t;
}

// The bytes live in a shared string that the MemoryFile writes through, so a caller who passes
// `data` can afterwards see exactly what the table left in the file. The name T.DBF is what error
// messages must mention.
Status OpenBytes(const std::string& bytes, bool read_only, std::unique_ptr<DbfTable>* t,
                 std::shared_ptr<std::string>* data = nullptr) {
  auto d = std::make_shared<std::string>(bytes);
  if (data) *data = d;
  return DbfTable::Open(std::make_unique<MemoryFile>("T.DBF", d, read_only), read_only, t);
}

// Reads the whole record into a buffer of record length, then decodes only the named field.
// Callers pass names in any case ("name", "AGE"), and the lookup must find them.
Value Field(DbfTable& t, uint32_t recno, const char* name) {
  std::string rec(t.record_length(), ' ');
  EXPECT_TRUE(t.ReadRecord(recno, rec.data()).ok());
  return DecodeField(t.fields()[static_cast<size_t>(t.FieldIndex(name))], rec.data());
}

// Text comes back padded to the field width, a blank date decodes as an empty date, and the stored
// T/F become logical values.
TEST(DbfTableTest, ReadsAHandMadeTable) {
  std::unique_ptr<DbfTable> t;
  ASSERT_TRUE(OpenBytes(BuildTable(SmallSpec()), false, &t).ok());
  EXPECT_EQ(t->record_count(), 2u);
  EXPECT_TRUE(t->read_only_reason().empty());
  EXPECT_EQ(Field(*t, 1, "name").str(), "ann   ");
  EXPECT_EQ(Field(*t, 2, "AGE").num(), 42);
  EXPECT_EQ(Field(*t, 1, "BORN").date(), MakeDate(2001, 2, 3));
  EXPECT_TRUE(Field(*t, 2, "BORN").date().empty());
  EXPECT_TRUE(Field(*t, 1, "OK").logical());
  EXPECT_FALSE(Field(*t, 2, "OK").logical());
}

// Damaged headers: each is refused with a message naming the fault, and
// the bytes are left as they were.
TEST(DbfTableTest, RefusesMalformedHeaders) {
  // Every case damages its own copy of this well-formed file, so the cases do not affect one
  // another.
  const std::string good = BuildTable(SmallSpec());
  struct Case {
    const char* what;
    std::function<std::string(std::string)> damage;
    const char* message;
  };
  // GCC 12 false positive: it takes `b` for a short string (writes past byte 31 "overflow").
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif
  // Offsets follow the standard DBF header: byte 0 version, bytes 8–9 header length, bytes 10–11
  // record length, field descriptors from byte 32 with the field width at descriptor byte 16. The
  // good file is 32 + 4·32 + 1 = 161 header bytes, then 2·19 record bytes and one end-of-file
  // byte, 200 in all. Cutting 10 bytes leaves 29 record bytes, room for one 19-byte record, hence
  // "holds only 1". The header length 0x7000 lies far past those 200 bytes.
  const Case cases[] = {
      {"empty file", [](std::string) { return std::string(); }, "too short"},
      {"half a prologue", [](std::string b) { return b.substr(0, 20); }, "too short"},
      {"old layout", [](std::string b) { b[0] = 0x02; return b; }, "0x02"},
      {"header length 0", [](std::string b) { b[8] = 0; b[9] = 0; return b; }, "header length 0"},
      {"header past end", [](std::string b) { b[8] = 0; b[9] = static_cast<char>(0x70); return b; },
       "runs past the end"},
      {"record too short for fields", [](std::string b) { b[10] = 5; b[11] = 0; return b; },
       "the fields need 19"},
      {"zero-width field", [](std::string b) { b[32 + 16] = 0; return b; }, "length 0"},
      {"nameless field", [](std::string b) { b[32] = 0; return b; }, "has no name"},
      {"truncated records", [](std::string b) { return b.substr(0, b.size() - 10); },
       "holds only 1"},
  };
#pragma GCC diagnostic pop
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::shared_ptr<std::string> data;
    std::string bad = c.damage(good);
    std::unique_ptr<DbfTable> t;
    // `data` receives the shared buffer even though the open fails, so the test can check what it
    // holds.
    Status s = OpenBytes(bad, false, &t, &data);
    EXPECT_FALSE(s.ok());
    EXPECT_NE(s.message().find(c.message), std::string::npos) << s.ToString();
    EXPECT_NE(s.message().find("T.DBF"), std::string::npos) << s.ToString();
    // A refused open must not have written anything, such as a repaired header, into the file.
    EXPECT_EQ(*data, bad);
  }
}

// The header claims 5 records but only 2 fit. A read-only open still succeeds, counts what is
// really there, records one note and marks the table as not writable.
TEST(DbfTableTest, TruncatedTableReadsWhatIsThereWhenReadOnly) {
  TableSpec spec = SmallSpec();
  spec.header_count = 5;  // a header that promises more than the file holds
  std::unique_ptr<DbfTable> t;
  ASSERT_TRUE(OpenBytes(BuildTable(spec), true, &t).ok());
  EXPECT_EQ(t->record_count(), 2u);
  ASSERT_EQ(t->notes().size(), 1u);
  EXPECT_FALSE(t->read_only_reason().empty());
}

TEST(DbfTableTest, OddButReadableHeaders) {
  {  // Fewer records in the header than in the file: trust the header.
    TableSpec spec = SmallSpec();
    // The header count wins over the file size: only record 1 is visible, and the mismatch goes
    // into a note with both numbers.
    spec.header_count = 1;
    std::unique_ptr<DbfTable> t;
    ASSERT_TRUE(OpenBytes(BuildTable(spec), false, &t).ok());
    EXPECT_EQ(t->record_count(), 1u);
    ASSERT_EQ(t->notes().size(), 1u);
    EXPECT_NE(t->notes()[0].find("counts 1 records but the file holds 2"), std::string::npos);
  }
  {  // Extra bytes after the terminator, no end-of-file byte: readable,
     // but not a layout we rewrite.
    TableSpec spec = SmallSpec();
    // Opened writable, yet read_only_reason is set: the table can be read but will not be
    // rewritten in this layout.
    spec.extra_header_bytes = 1;
    spec.eof_marker = false;
    std::unique_ptr<DbfTable> t;
    ASSERT_TRUE(OpenBytes(BuildTable(spec), false, &t).ok());
    EXPECT_EQ(Field(*t, 2, "NAME").str(), "bob   ");
    EXPECT_FALSE(t->read_only_reason().empty());
  }
  {  // Mixed-case names with junk after the NUL.
    TableSpec spec = SmallSpec();
    // The stored name is cut at the NUL, keeps its case, and is still found by an upper-case
    // lookup.
    spec.fields[0].name = std::string("Name\0zz", 7);
    std::unique_ptr<DbfTable> t;
    ASSERT_TRUE(OpenBytes(BuildTable(spec), false, &t).ok());
    EXPECT_EQ(t->fields()[0].name, "Name");
    EXPECT_EQ(t->FieldIndex("NAME"), 0);
  }
}

TEST(DbfFieldTest, DecodesStoredText) {
  struct Case {
    DbfField field;
    std::string bytes;
    std::string literal;  // ToLiteral of the decoded value
  };
  const Case cases[] = {
      {{"N", 'N', 5, 2, 0}, " 3.14", "3.14"},
      {{"N", 'N', 5, 0, 0}, "  -12", "-12"},
      {{"N", 'N', 5, 0, 0}, "     ", "0"},
      {{"N", 'N', 5, 0, 0}, "+0042", "42"},
      {{"N", 'N', 5, 0, 0}, std::string("\0\0\0" "17", 5), "17"},
      {{"N", 'N', 5, 0, 0}, "*****", "NIL"},  // an overflow is not a zero
      {{"N", 'N', 5, 0, 0}, " 1,50", "NIL"},
      {{"D", 'D', 8, 0, 0}, "20261211", "STOD(\"20261211\")"},
      {{"D", 'D', 8, 0, 0}, "00000000", "STOD(\"        \")"},
      {{"D", 'D', 8, 0, 0}, "20260230", "STOD(\"        \")"},
      {{"L", 'L', 1, 0, 0}, "y", ".T."},
      {{"L", 'L', 1, 0, 0}, "?", ".F."},
      {{"I", 'I', 4, 0, 0}, std::string("\x01\0\0\0", 4), std::string("\"\x01\0\0\0\"", 6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    DbfField f = c.field;
    // Offset 0 makes the case's bytes the whole record, so decoding starts at their first byte.
    f.offset = 0;
    std::string rec = c.bytes;
    Value v = DecodeField(f, rec.data());
    if (c.literal == "NIL") {
      EXPECT_TRUE(v.is_nil());
    } else if (v.is_date()) {
      // The literal is STOD(" followed by eight date characters, so substr(6, 8) picks out the
      // date text, eight blanks for an empty date.
      EXPECT_EQ(DateToDtos(v.date()), c.literal.substr(6, 8));
    } else if (v.is_string()) {
      // Raw-byte fields are compared with the stored bytes themselves, because their literal
      // carries quotes.
      EXPECT_EQ(v.str(), c.bytes);
    } else {
      EXPECT_EQ(ToLiteral(v), c.literal);
    }
  }
}

TEST(DbfFieldTest, EncodesValuesOrRefuses) {
  struct Case {
    DbfField field;
    Value value;
    std::string bytes;  // empty: refused
  };
  // Text is padded or cut to the width. Numbers round to the field's decimals: 2.675 into two
  // decimals is expected as "2.68", and -0.004 as "  0.00" with no minus sign. A value too wide,
  // the wrong type or a memo field is refused rather than written.
  const Case cases[] = {
      {{"C", 'C', 5, 0, 0}, Value("ab"), "ab   "},
      {{"C", 'C', 3, 0, 0}, Value("abcdef"), "abc"},
      {{"N", 'N', 6, 2, 0}, Value(3.14159), "  3.14"},
      {{"N", 'N', 6, 2, 0}, Value(2.675), "  2.68"},
      {{"N", 'N', 6, 2, 0}, Value(-0.004), "  0.00"},
      {{"N", 'N', 5, 2, 0}, Value(0.1), " 0.10"},
      {{"F", 'F', 20, 18, 0}, Value(0.1), "0.100000000000000000"},
      {{"N", 'N', 3, 0, 0}, Value(-12), "-12"},
      {{"N", 'N', 3, 0, 0}, Value(1000), ""},  // does not fit: refused, not '***'
      {{"N", 'N', 3, 0, 0}, Value("12"), ""},
      {{"D", 'D', 8, 0, 0}, Value(MakeDate(2026, 2, 7)), "20260207"},
      {{"D", 'D', 8, 0, 0}, Value(Date{}), "        "},
      {{"L", 'L', 1, 0, 0}, Value(false), "F"},
      {{"L", 'L', 1, 0, 0}, Value(1), ""},
      {{"M", 'M', 10, 0, 0}, Value("x"), ""},  // carried, never written
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToLiteral(c.value) + " into " + std::string(1, c.field.type));
    // Pre-filling with '#' shows whether a refused encode touched the buffer: it must leave every
    // byte as it was.
    std::string rec(c.field.length, '#');
    std::string error;
    bool ok = EncodeField(c.field, c.value, rec.data(), &error);
    if (c.bytes.empty()) {
      EXPECT_FALSE(ok);
      EXPECT_NE(error.find(c.field.name), std::string::npos);
      EXPECT_EQ(rec, std::string(c.field.length, '#'));
    } else {
      EXPECT_TRUE(ok) << error;
      EXPECT_EQ(rec, c.bytes);
    }
  }
}

TEST(DbfTableTest, CreateAppendAndWriteKeepTheFileInShape) {
  auto data = std::make_shared<std::string>();
  std::unique_ptr<DbfTable> t;
  ASSERT_TRUE(DbfTable::Create(std::make_unique<MemoryFile>("N.DBF", data),
                               {{"name", 'C', 4, 0, 0}, {"qty", 'N', 5, 1, 0}}, &t)
                  .ok());
  // A new empty table is 32 header bytes + 2·32 descriptor bytes + 1 terminator + 1 end-of-file
  // byte = 98.
  EXPECT_EQ(data->size(), 32u + 64 + 1 + 1);
  EXPECT_EQ(data->back(), '\x1A');
  std::string rec = t->BlankRecord();
  uint32_t recno = 0;
  for (int i = 0; i < 3; ++i) {
    // Byte 0 is the deletion flag, so byte 1 is the first byte of NAME; each record gets a
    // distinct letter.
    rec[1] = static_cast<char>('a' + i);
    ASSERT_TRUE(t->AppendRecord(rec.data(), &recno).ok());
  }
  // AppendRecord returns the new record's number, which is 3 after three appends to an empty
  // table.
  EXPECT_EQ(recno, 3u);
  rec[1] = 'Z';
  ASSERT_TRUE(t->WriteRecord(2, rec.data()).ok());
  ASSERT_TRUE(t->Sync().ok());
  // Exactly header + 3 records + one end-of-file byte; count in the header.
  EXPECT_EQ(data->size(), 97u + 3 * 10 + 1);
  EXPECT_EQ(data->back(), '\x1A');
  EXPECT_EQ(static_cast<unsigned char>((*data)[4]), 3);
  EXPECT_EQ(data->substr(32, 5), std::string("NAME\0", 5));
  EXPECT_NE((*data)[2], 0);  // last-update month set

  std::unique_ptr<DbfTable> again;
  // Reopening from a copy of the bytes proves the file itself, not the open table's state, holds
  // the rewrite of record 2.
  ASSERT_TRUE(OpenBytes(*data, true, &again).ok());
  EXPECT_EQ(again->record_count(), 3u);
  EXPECT_EQ(Field(*again, 2, "NAME").str(), "Z   ");
  EXPECT_EQ(Field(*again, 3, "NAME").str(), "c   ");
}

// The last-update date is today, its year written as years since 1900
// unless the other convention is chosen; a table we create carries the
// code-page mark of code page 1252; a table made elsewhere keeps its mark
// (here 866) when we append to it.
TEST(DbfTableTest, LastUpdateYearAndCodePageMark) {
  int year = 0, month = 0, day = 0;
  SplitDate(Today(), &year, &month, &day);
  struct Case {
    const char* what;
    DbfYearStyle style;
    uint8_t foreign_mark;  // 0: a table we create
    int year_byte;
    uint8_t mark;
  };
  // With the since-1900 style the year byte is year − 1900; with modulo 100 it is year % 100. The
  // first case takes the current style and expects year − 1900. Byte 29 is the code-page mark:
  // 0x03 for a table we create, while a foreign 0x65 survives an append.
  const Case cases[] = {
      {"created, default style", GetDbfYearStyle(), 0, year - 1900, 0x03},
      {"created, modulo 100", DbfYearStyle::kModulo100, 0, year % 100, 0x03},
      {"made elsewhere", DbfYearStyle::kSince1900, 0x65, year - 1900, 0x65},
  };
  const DbfYearStyle saved = GetDbfYearStyle();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Style is a global setting, so the original is saved above and restored after the loop.
    SetDbfYearStyle(c.style);
    std::unique_ptr<DbfTable> t;
    std::shared_ptr<std::string> data;
    if (c.foreign_mark == 0) {
      data = std::make_shared<std::string>();
      ASSERT_TRUE(DbfTable::Create(std::make_unique<MemoryFile>("N.DBF", data),
                                   {{"NAME", 'C', 4, 0, 0}}, &t)
                      .ok());
    } else {
      TableSpec spec = SmallSpec();
      spec.code_page_mark = c.foreign_mark;
      ASSERT_TRUE(OpenBytes(BuildTable(spec), false, &t, &data).ok());
    }
    uint32_t recno = 0;
    // The append followed by Sync is what rewrites the header with today's date.
    ASSERT_TRUE(t->AppendRecord(t->BlankRecord().data(), &recno).ok());
    ASSERT_TRUE(t->Sync().ok());
    EXPECT_EQ(static_cast<unsigned char>((*data)[1]), c.year_byte);
    EXPECT_EQ((*data)[2], month);
    EXPECT_EQ((*data)[3], day);
    EXPECT_EQ(static_cast<unsigned char>((*data)[29]), c.mark);
  }
  SetDbfYearStyle(saved);
}

TEST(DbfTableTest, WritesAreRefusedWhereTheyWouldDamage) {
  TableSpec later = SmallSpec();
  // Version 0x30 is the later variant. Its tables open for writing, but record writes and appends
  // are refused as invalid arguments, with the bytes untouched.
  later.version = 0x30;
  std::unique_ptr<DbfTable> t;
  std::shared_ptr<std::string> data;
  ASSERT_TRUE(OpenBytes(BuildTable(later), false, &t, &data).ok());
  const std::string before = *data;
  std::string rec = t->BlankRecord();
  uint32_t recno = 0;
  EXPECT_TRUE(t->WriteRecord(1, rec.data()).IsInvalidArgument());
  EXPECT_TRUE(t->AppendRecord(rec.data(), &recno).IsInvalidArgument());
  EXPECT_EQ(*data, before);

  // A full disk: the append fails and the count does not move.
  auto mem = std::make_unique<MemoryFile>("F.DBF", std::make_shared<std::string>(BuildTable(SmallSpec())));
  // The raw pointer is taken before the file's ownership moves into the table, so the test can
  // still make its writes fail.
  MemoryFile* raw = mem.get();
  ASSERT_TRUE(DbfTable::Open(std::move(mem), false, &t).ok());
  raw->set_fail_writes(true);
  EXPECT_TRUE(t->AppendRecord(rec.data(), &recno).IsIOError());
  // The failed append leaves the record count at 2.
  EXPECT_EQ(t->record_count(), 2u);
}

TEST(DbfTableTest, UnknownFieldTypesAreCarriedUnchanged) {
  TableSpec spec;
  spec.fields = {{"NAME", 'C', 3}, {"RAW", 'I', 4}, {"NOTE", 'M', 10}};
  spec.rows = {{"abc", std::string("\x01\x02\0\xFF", 4), "        17"}};
  std::unique_ptr<DbfTable> t;
  std::shared_ptr<std::string> data;
  ASSERT_TRUE(OpenBytes(BuildTable(spec), false, &t, &data).ok());
  std::string rec(t->record_length(), ' ');
  ASSERT_TRUE(t->ReadRecord(1, rec.data()).ok());
  std::string error;
  ASSERT_TRUE(EncodeField(t->fields()[0], Value("xyz"), rec.data(), &error));
  ASSERT_TRUE(t->WriteRecord(1, rec.data()).ok());
  // header_length + 1 flag byte + 3 NAME bytes is where RAW begins. Its 4 bytes and NOTE's 10 must
  // come back exactly as stored after NAME was rewritten.
  EXPECT_EQ(data->substr(t->header().header_length + 4, 14),
            std::string("\x01\x02\0\xFF", 4) + "        17");
}

TEST(DbfTableTest, WalkInRecordOrderSeesWritesMadeDuringTheWalk) {
  TableSpec spec;
  spec.fields = {{"N", 'N', 6}};
  for (int i = 1; i <= 5000; ++i) spec.rows.push_back({std::to_string(i)});
  std::unique_ptr<DbfTable> t;
  ASSERT_TRUE(OpenBytes(BuildTable(spec), false, &t).ok());
  std::string rec(t->record_length(), ' ');
  std::string error;
  ASSERT_TRUE(t->ReadRecord(1, rec.data()).ok());
  // The loop checks that each record holds its own number, so every overwrite below must be undone
  // before the walk reaches it.
  for (uint32_t r = 2; r <= 5000; ++r) {
    ASSERT_TRUE(t->ReadRecord(r, rec.data()).ok());
    ASSERT_EQ(DecodeField(t->fields()[0], rec.data()).num(), r);
    // On every seventh record the next record is overwritten with -1, read back, then restored to
    // r + 1. The read-back must see -1, not a copy read earlier.
    if (r % 7 == 0) {
      // Rewrite a record ahead of the walk, inside the read-ahead window.
      std::string ahead(t->record_length(), ' ');
      ASSERT_TRUE(EncodeField(t->fields()[0], Value(-1), ahead.data(), &error));
      if (r + 1 <= 5000) {
        ASSERT_TRUE(t->WriteRecord(r + 1, ahead.data()).ok());
      }
      ASSERT_TRUE(t->ReadRecord(r + 1 <= 5000 ? r + 1 : r, rec.data()).ok());
      if (r + 1 <= 5000) {
        EXPECT_EQ(DecodeField(t->fields()[0], rec.data()).num(), -1);
        ASSERT_TRUE(EncodeField(t->fields()[0], Value(static_cast<int>(r + 1)), ahead.data(), &error));
        ASSERT_TRUE(t->WriteRecord(r + 1, ahead.data()).ok());
      }
    }
  }
}

TEST(FileLockTest, LocksConflictAcrossOpensAndProcesses) {
  const testing_support::TempFolder folder("locks");
  const std::string& dir = folder.path();
  std::string path = dir + "/L.DBF";
  ASSERT_TRUE(testing_support::WriteFileBytes(path, BuildTable(SmallSpec())));
  auto open = [&](LockMode mode, bool read_only = false) {
    OpenOptions o;
    o.lock = mode;
    o.read_only = read_only;
    std::unique_ptr<File> f;
    return OpenPosixFile(path, o, &f);
  };
  {
    OpenOptions o;
    std::unique_ptr<File> held;
    // Default options open the file with an exclusive lock.
    ASSERT_TRUE(OpenPosixFile(path, o, &held).ok());  // exclusive
    Status s = open(LockMode::kShared);
    EXPECT_TRUE(s.IsLocked()) << s.ToString();
    EXPECT_NE(s.message().find("L.DBF"), std::string::npos);
    EXPECT_TRUE(open(LockMode::kExclusive, true).IsLocked());  // read-only still blocked
    // Another process sees the same lock.
    pid_t pid = fork();
    if (pid == 0) _exit(open(LockMode::kShared).IsLocked() ? 0 : 1);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  {
    OpenOptions o;
    o.lock = LockMode::kShared;
    std::unique_ptr<File> held;
    ASSERT_TRUE(OpenPosixFile(path, o, &held).ok());
    // Shared locks coexist, but an exclusive open is refused while any shared lock is held.
    EXPECT_TRUE(open(LockMode::kShared).ok());
    EXPECT_TRUE(open(LockMode::kExclusive).IsLocked());
  }
  EXPECT_TRUE(open(LockMode::kExclusive).ok());  // released on close
  // A missing file is reported as not found, with no File requested.
  EXPECT_TRUE(OpenPosixFile(dir + "/NONE.DBF", OpenOptions(), nullptr).IsNotFound());
}

TEST(FixtureTableTest, ReadsTheLaterVariantFixtures) {
  const char* src = std::getenv("MORB_SOURCE_DIR");
  // Without MORB_SOURCE_DIR the fixtures are looked up relative to the working directory.
  std::string dir = std::string(src ? src : ".") + "/tests/data/fixtures";
  struct Case {
    const char* file;
    uint32_t records;
    const char* field;
    std::vector<std::string> values;  // trimmed, per record
  };
  // An empty values list checks only the record count, the version and that the field exists.
  const Case cases[] = {
      {"setup.dbf", 3, "KEY_NAME", {"CALLS", "CONTACTS", "CONTACT_TYPES"}},
      {"expense_reports.dbf", 3, "PAID", {}},
      {"expense_details.dbf", 6, "EXPENSEIT2", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string bytes = testing_support::ReadFileBytes(dir + "/" + c.file);
    ASSERT_FALSE(bytes.empty()) << "missing fixture " << dir << "/" << c.file;
    std::unique_ptr<DbfTable> t;
    ASSERT_TRUE(OpenBytes(bytes, true, &t).ok());
    EXPECT_EQ(t->record_count(), c.records);
    EXPECT_EQ(t->header().version, 0x30);
    int idx = t->FieldIndex(c.field);
    ASSERT_GE(idx, 0);
    for (size_t r = 0; r < c.values.size(); ++r) {
      std::string v = Field(*t, static_cast<uint32_t>(r + 1), c.field).str();
      // Values are compared with trailing blanks trimmed, since stored text is padded to the field
      // width.
      v.erase(v.find_last_not_of(' ') + 1);
      EXPECT_EQ(v, c.values[r]);
    }
  }
}

}  // namespace
}  // namespace rt::tables
