// Generation of the demo database.
#include "tools/demo_database.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "runtime/api/runtime.h"
#include "runtime/api/tables.h"
#include "runtime/api/value.h"
#include "runtime/tables/dbf_field.h"
#include "runtime/tables/dbf_table.h"
#include "runtime/tables/file.h"
#include "runtime/tables/file_replace.h"

namespace dbftool {

using rt::tables::DbfField;
using rt::tables::DbfTable;
using rt::tables::Status;

namespace {

// A small portable generator, so a seed gives the same data everywhere.
class Random {
 public:
  // The seed is scrambled before use, so neighbouring seeds start far apart and seed 0 starts from
  // state 1 rather than 0.
  explicit Random(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint64_t Next() {
    // Each call advances the state by a fixed step and mixes the new state with xor-shifts and
    // multiplications, so the output depends only on the seed and on how many calls came before.
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, n).
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }

 private:
  uint64_t state_;
};

// kStates has 20 entries and kEvents 10, matching the Below(20) and Below(10) draws in
// FillMorbidity; lengthening a list needs its draw changed with it.
const char* const kStates[] = {"AL", "AK", "AZ", "CA", "CO", "FL", "GA", "IL", "MA", "MI",
                               "MN", "NC", "NY", "OH", "PA", "TX", "VA", "WA", "WI", "WY"};
const char* const kEvents[] = {"10110", "10190", "10250", "10680", "11080",
                               "11250", "11550", "11640", "11700", "12010"};
// Three of the nine comments are empty, so about a third of the records get a blank COMMENT;
// Below(9) draws over all nine entries.
const char* const kComments[] = {"", "", "", "Follow-up pending", "Lab confirmed",
                                 "Reported by clinic", "Duplicate check done",
                                 "Outbreak associated", "Travel related"};

// FillMorbidity writes fields by index, so this order is fixed: CASE_ID is 0 and COMMENT is 13,
// and the upload table's two extra fields land at 14 and 15.
std::vector<DbfField> MorbidityFields(bool upload) {
  std::vector<DbfField> f = {
      {"CASE_ID", 'C', 10, 0, 0},  {"STATE", 'C', 2, 0, 0},    {"COUNTY", 'C', 3, 0, 0},
      {"EVENT", 'C', 5, 0, 0},     {"EVENT_DT", 'D', 8, 0, 0}, {"REPT_DT", 'D', 8, 0, 0},
      {"MMWR_WEEK", 'C', 2, 0, 0}, {"MMWR_YEAR", 'C', 4, 0, 0}, {"MORB_DW", 'D', 8, 0, 0},
      {"MORB_TW", 'C', 8, 0, 0},   {"AGE", 'N', 3, 0, 0},      {"SEX", 'C', 1, 0, 0},
      {"COUNT", 'N', 5, 0, 0},     {"COMMENT", 'C', 60, 0, 0},
  };
  if (upload) {
    f.push_back({"UPLD_DT", 'D', 8, 0, 0});
    f.push_back({"BATCH", 'C', 8, 0, 0});
  }
  return f;
}

// Creates the new table in `file`'s temporary file.
Status CreateTable(rt::tables::FileReplacement& file, std::vector<DbfField> fields,
                   std::unique_ptr<DbfTable>* table) {
  std::unique_ptr<rt::tables::File> f;
  // The replacement's temporary file is created here and its ownership handed to the new table.
  Status s = file.Create(&f);
  if (!s.ok()) return s;
  return DbfTable::Create(std::move(f), std::move(fields), table);
}

// A failed encoding is only printed on stderr and is not returned, so the record is still appended
// and generation goes on.
void Put(const DbfTable& t, int index, const rt::Value& v, char* record) {
  std::string error;
  if (!rt::tables::EncodeField(t.fields()[static_cast<size_t>(index)], v, record, &error)) {
    std::fprintf(stderr, "dbftool: internal error: %s\n", error.c_str());
  }
}

// Pads to at least two digits: 7 gives "07", while 2025 stays "2025".
std::string TwoDigits(int n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", n);
  return buf;
}

// Writes `count` morbidity records into `t`, in batches.
Status FillMorbidity(DbfTable& t, uint32_t count, bool upload, Random& rnd,
                     const DemoOptions& options, const std::string& phase) {
  // Report dates are drawn between these two day numbers, both ends included.
  const int32_t first_day = rt::MakeDate(2000, 1, 1).day;
  const int32_t last_day = rt::MakeDate(2025, 12, 31).day;
  const size_t len = t.record_length();
  // Records gather in one buffer and are appended 4096 at a time; 10000 records make appends of
  // 4096, 4096 and 1808.
  constexpr uint32_t kBatch = 4096;
  std::string batch;
  batch.reserve(len * kBatch);
  for (uint32_t i = 1; i <= count; ++i) {
    std::string rec = t.BlankRecord();
    char id[16];
    // One prefix letter and nine zero-padded digits fill CASE_ID's 10 bytes exactly: record 42 is
    // "C000000042" in the reports and "U000000042" in the uploads.
    std::snprintf(id, sizeof id, "%c%09u", upload ? 'U' : 'C', i);
    Put(t, 0, rt::Value(id), rec.data());
    Put(t, 1, rt::Value(kStates[rnd.Below(20)]), rec.data());
    // COUNTY is "00" followed by one digit from 1 to 9, so "001" to "009".
    Put(t, 2, rt::Value(TwoDigits(0) + std::to_string(1 + rnd.Below(9))), rec.data());
    Put(t, 3, rt::Value(kEvents[rnd.Below(10)]), rec.data());
    // The span is last - first + 1, so the last day can also be drawn.
    int32_t rept = first_day + static_cast<int32_t>(rnd.Below(static_cast<uint32_t>(last_day - first_day + 1)));
    // The event date falls 0 to 29 days before the report date.
    Put(t, 4, rt::Value(rt::Date{rept - static_cast<int32_t>(rnd.Below(30))}), rec.data());
    Put(t, 5, rt::Value(rt::Date{rept}), rec.data());
    int week = 0, year = 0;
    MmwrWeekOf(rept, &week, &year);
    // One draw decides the MMWR fields: 0 leaves fields 6 to 9 blank, 1 writes a wrong week and
    // year, and 2 and 3 write the computed ones, so about half the records are right.
    switch (rnd.Below(4)) {
      case 0:  // blank: never calculated
        break;
      case 1:  // wrong: an old calculation off by some weeks
        week = 1 + static_cast<int>(rnd.Below(52));
        // The wrong week is any of 1 to 52, and the year either stays or drops by one.
        year = year - static_cast<int>(rnd.Below(2));
        [[fallthrough]];
      default:
        Put(t, 6, rt::Value(TwoDigits(week)), rec.data());
        Put(t, 7, rt::Value(std::to_string(year)), rec.data());
        // MORB_DW falls 1 to 20 days after the report; MORB_TW is a time from 08:00:00 to
        // 17:59:59.
        Put(t, 8, rt::Value(rt::Date{rept + 1 + static_cast<int32_t>(rnd.Below(20))}), rec.data());
        Put(t, 9, rt::Value(TwoDigits(8 + static_cast<int>(rnd.Below(10))) + ":" +
                            TwoDigits(static_cast<int>(rnd.Below(60))) + ":" +
                            TwoDigits(static_cast<int>(rnd.Below(60)))),
            rec.data());
        break;
    }
    // AGE is 0 to 99, which fits the 3-digit field; SEX is one of M, F and U; COUNT is 1 to 5.
    Put(t, 10, rt::Value(static_cast<int>(rnd.Below(100))), rec.data());
    Put(t, 11, rt::Value(std::string(1, "MFU"[rnd.Below(3)])), rec.data());
    Put(t, 12, rt::Value(static_cast<int>(1 + rnd.Below(5))), rec.data());
    Put(t, 13, rt::Value(kComments[rnd.Below(9)]), rec.data());
    if (upload) {
      // The upload date falls 0 to 9 days after the report date.
      Put(t, 14, rt::Value(rt::Date{rept + static_cast<int32_t>(rnd.Below(10))}), rec.data());
      char b[16];
      // BATCH changes every 500 records: records 1 to 499 get "B0000001", and 500 to 999 get
      // "B0000002".
      std::snprintf(b, sizeof b, "B%07u", 1 + i / 500);
      Put(t, 15, rt::Value(b), rec.data());
    }
    batch += rec;
    // Every record is len bytes, so size / len is the number buffered; progress is reported after
    // each append rather than after each record.
    if (i % kBatch == 0 || i == count) {
      Status s = t.AppendRecords(batch.data(), static_cast<uint32_t>(batch.size() / len));
      if (!s.ok()) return s;
      batch.clear();
      if (options.progress) options.progress(phase, i, count);
    }
  }
  // The table is synced after its last append, so its bytes are durable before the replacements
  // are committed.
  return t.Sync();
}

struct TagDef {
  const char* name;
  const char* key;
};

// Opens `table` in a work area and builds the tags into the new bag `bag`;
// closing the area commits the bag's bytes to its file.  On an error
// everything written since the last commit is undone and every work area
// closed (the tool has no other open).
Status BuildBag(const std::string& table, const std::string& alias,
                const rt::tables::FileReplacement& bag, const std::vector<TagDef>& tags) {
  std::string message;
  std::vector<rt::ChainEntry> chain;
  // RunProtected returns false with `message` set when any runtime call raises an error, so the
  // error ends up here instead of escaping.
  const bool ok = rt::RunProtected(
      [&] {
        rt::Call("DBUSEAREA", {true, rt::Value(), rt::Value(table), rt::Value(alias), false, false});
        for (const TagDef& t : tags) {
          // Every tag goes into the bag's temporary path, never its final name.
          rt::Call("ORDCREATE", {rt::Value(bag.temp_path()), rt::Value(t.name), rt::Value(t.key)});
        }
        rt::Call("DBCLOSEAREA");
      },
      &message, &chain);
  if (ok) return Status::OK();
  (void)rt::tables::RollbackAllAreas(nullptr);
  // The runtime's message becomes an IOError with an empty path and goes through the bag's
  // Failure, as the tables' errors go through theirs.
  return bag.Failure(Status::IOError("", message));
}

}  // namespace

// The year's week 1 starts DayOfWeek(jan4) days before January 4. A day earlier than that start
// belongs to the previous year, and a day on or after next year's start belongs to the next year;
// then, for example, a day 20 days after the start is in week 20 / 7 + 1 = 3.
void MmwrWeekOf(int32_t day, int* week, int* year) {
  int y = 0, m = 0, d = 0;
  rt::SplitDate(rt::Date{day}, &y, &m, &d);
  auto week1 = [](int yr) {
    rt::Date jan4 = rt::MakeDate(yr, 1, 4);
    return jan4.day - rt::DayOfWeek(jan4);
  };
  int start = week1(y);
  if (day < start) {
    --y;
    start = week1(y);
  } else if (day >= week1(y + 1)) {
    ++y;
    start = week1(y);
  }
  *year = y;
  *week = (day - start) / 7 + 1;
}

Status CreateDemoDatabase(const DemoOptions& options) {
  // An existing directory is accepted, and its files are replaced.
  if (::mkdir(options.dir.c_str(), 0755) != 0 && errno != EEXIST) {
    return Status::IOError(options.dir, std::string("cannot create the directory: ") + std::strerror(errno));
  }
  // Every file is built under a temporary name beside its final one, and
  // all are renamed into place only when all are complete and durable: a
  // failure leaves the old files as they were and removes the new ones.
  rt::tables::FileSystem* fs = rt::tables::PosixFileSystem();
  rt::tables::FileReplacement rept(fs, options.dir + "/MORBREPT.DBF");
  rt::tables::FileReplacement upld(fs, options.dir + "/MORBUPLD.DBF");
  rt::tables::FileReplacement log(fs, options.dir + "/SYSLOG.DBF");
  rt::tables::FileReplacement mor01(fs, options.dir + "/MOR01.CDX");
  rt::tables::FileReplacement mup01(fs, options.dir + "/MUP01.CDX");
  // The same five are begun here and committed together at the end.
  const std::vector<rt::tables::FileReplacement*> all = {&rept, &upld, &log, &mor01, &mup01};
  for (rt::tables::FileReplacement* r : all) {
    Status s = r->Begin();
    if (!s.ok()) return s;
  }
  // One generator feeds both tables in turn, so the upload data depends on the seed and also on
  // how many report records were drawn before it.
  Random rnd(options.seed);
  {
    // Each table lives in its own block, so it is destroyed before the bag step opens the same
    // file by path.
    std::unique_ptr<DbfTable> t;
    Status s = CreateTable(rept, MorbidityFields(false), &t);
    if (s.ok()) s = FillMorbidity(*t, options.records, false, rnd, options, "MORBREPT.DBF");
    if (!s.ok()) return rept.Failure(s);
  }
  {
    std::unique_ptr<DbfTable> t;
    Status s = CreateTable(upld, MorbidityFields(true), &t);
    // The uploads get a fifth of the records, rounded down: 1000 gives 200, and 4 gives 0.
    if (s.ok()) s = FillMorbidity(*t, options.records / 5, true, rnd, options, "MORBUPLD.DBF");
    if (!s.ok()) return upld.Failure(s);
  }
  {
    std::unique_ptr<DbfTable> t;
    // SYSLOG gets its fields only and no records.
    Status s = CreateTable(log,
                           {{"LOG_DATE", 'D', 8, 0, 0},
                            {"LOG_TIME", 'C', 8, 0, 0},
                            {"PROGRAM", 'C', 10, 0, 0},
                            {"STAMP", 'C', 19, 0, 0},
                            {"MESSAGE", 'C', 60, 0, 0},
                            {"DETAIL1", 'C', 80, 0, 0},
                            {"DETAIL2", 'C', 80, 0, 0},
                            {"DETAIL3", 'C', 80, 0, 0}},
                           &t);
    if (!s.ok()) return log.Failure(s);
  }
  // Key expressions go through the runtime like any user's would.
  const std::vector<TagDef> mor01_tags = {{"CASE_ID", "CASE_ID"},
                                          {"STCOUNTY", "STATE+COUNTY"},
                                          {"EVENT", "EVENT+DTOS(EVENT_DT)"},
                                          {"MMWR", "MMWR_YEAR+MMWR_WEEK"},
                                          {"REPT_DT", "DTOS(REPT_DT)"}};
  const std::vector<TagDef> mup01_tags = {{"REPT_DT", "DTOS(REPT_DT)"},
                                          {"MMWR", "MMWR_YEAR+MMWR_WEEK"},
                                          {"CASE_ID", "CASE_ID"}};
  // Each bag is one phase reported as 0 of 1, with no finer progress.
  if (options.progress) options.progress("MOR01.CDX", 0, 1);
  // The bag is built from the table under its temporary name, because nothing has been renamed
  // yet.
  Status s = BuildBag(rept.temp_path(), "MORBREPT", mor01, mor01_tags);
  if (!s.ok()) return s;
  if (options.progress) options.progress("MUP01.CDX", 0, 1);
  s = BuildBag(upld.temp_path(), "MORBUPLD", mup01, mup01_tags);
  if (!s.ok()) return s;
  // Only after both bags are built are all five files renamed into place together.
  return rt::tables::CommitReplacements(all);
}

}  // namespace dbftool
