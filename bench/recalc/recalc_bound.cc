// recalc_bound: the least work the recalculation run can do, as a yardstick
// for the patch in the recalculation benchmark (see README.md beside it).
//
//   recalc_bound DATA_DIR FIRST LAST      (dates as YYYYMMDD)
//
// For MORBREPT.DBF and MORBUPLD.DBF of DATA_DIR it maps the table into
// memory, walks the REPT_DT tag of its bag (MOR01.CDX, MUP01.CDX) from FIRST
// to LAST, and for each record in that order writes the MMWR week and year
// of its report date and one date and time stamp straight into the mapped
// record; then msyncs the table.  What the patch does besides is left out on
// purpose: no work areas or values, no index maintenance (the MMWR tag is
// left stale, so `dbftool check` fails on the result), no journal, no
// header date, no locks.  The week and year come from the same calendar
// code as CALCMMWR, so the fields equal the patch's.
//
// Prints one line per table and a last line "N records in S s", S timed
// from start to the end of the last msync.  Exit status 0, or 1 with a
// message on any fault.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/api/value.h"
#include "runtime/tables/dbf_header.h"
#include "runtime/tables/file.h"
#include "runtime/tables/index_bag.h"
#include "support/mmwr_calendar.h"

namespace {

using rt::tables::Status;

struct TableFiles {
  const char* table;
  const char* bag;
};
const TableFiles kTables[] = {{"MORBREPT.DBF", "MOR01.CDX"}, {"MORBUPLD.DBF", "MUP01.CDX"}};
constexpr const char* kDateTag = "REPT_DT";

// The stamp every record gets: today as stored in a date field, and the
// time of the start of the run.  Taken once, as the lower bound need not
// read the clock per record.
struct Stamp {
  char date[8];
  char time[8];
};

Stamp StampNow() {
  Stamp s;
  std::memcpy(s.date, rt::DateToDtos(rt::Today()).data(), 8);
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[16];
  std::strftime(buf, sizeof buf, "%H:%M:%S", &local);
  std::memcpy(s.time, buf, 8);
  return s;
}

// A table file mapped read-write and shared with the file.
class MappedFile {
 public:
  ~MappedFile() {
    if (map_ != nullptr) ::munmap(map_, size_);
    if (fd_ >= 0) ::close(fd_);
  }
  Status Open(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR);
    if (fd_ < 0) return Status::IOError(path, std::strerror(errno));
    struct stat st;
    if (::fstat(fd_, &st) != 0) return Status::IOError(path, std::strerror(errno));
    size_ = static_cast<size_t>(st.st_size);
    if (size_ == 0) return Status::Corruption(path, "the file is empty");
    void* m = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (m == MAP_FAILED) return Status::IOError(path, std::strerror(errno));
    map_ = static_cast<char*>(m);
    return Status::OK();
  }
  // Writes the changed pages back and waits for them.
  Status Sync(const std::string& path) {
    if (::msync(map_, size_, MS_SYNC) != 0) return Status::IOError(path, std::strerror(errno));
    return Status::OK();
  }
  char* data() const { return map_; }
  size_t size() const { return size_; }

 private:
  int fd_ = -1;
  char* map_ = nullptr;
  size_t size_ = 0;
};

// Offsets in the record of the fields the run reads and writes.
struct RecordLayout {
  uint32_t rept_dt, mmwr_week, mmwr_year, morb_dw, morb_tw;
};

// Finds `name` with the type and width the run needs.
Status FieldOffset(const rt::tables::DbfHeader& header, const std::string& path,
                   std::string_view name, char type, uint16_t length, uint32_t* offset) {
  for (const rt::tables::DbfField& f : header.fields) {
    if (f.name == name) {
      if (f.type != type || f.length != length) break;
      *offset = f.offset;
      return Status::OK();
    }
  }
  return Status::InvalidArgument(path, "no field " + std::string(name) + " " + type + "(" +
                                           std::to_string(length) + ")");
}

Status ReadLayout(const rt::tables::DbfHeader& header, const std::string& path,
                  RecordLayout* layout) {
  Status s = FieldOffset(header, path, "REPT_DT", 'D', 8, &layout->rept_dt);
  if (s.ok()) s = FieldOffset(header, path, "MMWR_WEEK", 'C', 2, &layout->mmwr_week);
  if (s.ok()) s = FieldOffset(header, path, "MMWR_YEAR", 'C', 4, &layout->mmwr_year);
  if (s.ok()) s = FieldOffset(header, path, "MORB_DW", 'D', 8, &layout->morb_dw);
  if (s.ok()) s = FieldOffset(header, path, "MORB_TW", 'C', 8, &layout->morb_tw);
  return s;
}

// Writes the week and year of the record's report date (blanks when it has
// none, as the patch leaves them) and the stamp.
void Recalculate(char* record, const RecordLayout& layout, const Stamp& stamp) {
  const rt::Date date = rt::DateFromDtos(std::string_view(record + layout.rept_dt, 8));
  support::MmwrWeek w;
  char* week = record + layout.mmwr_week;
  char* year = record + layout.mmwr_year;
  if (support::MmwrWeekOf(date, &w)) {
    week[0] = static_cast<char>('0' + w.week / 10);
    week[1] = static_cast<char>('0' + w.week % 10);
    for (int i = 3, y = w.year; i >= 0; --i, y /= 10) year[i] = static_cast<char>('0' + y % 10);
  } else {
    std::memset(week, ' ', 2);
    std::memset(year, ' ', 4);
  }
  std::memcpy(record + layout.morb_dw, stamp.date, 8);
  std::memcpy(record + layout.morb_tw, stamp.time, 8);
}

// Recalculates the records of one table whose report date lies in
// [first, last]; adds their number to `*count`.
Status RunTable(const std::string& dir, const TableFiles& files, std::string_view first,
                std::string_view last, const Stamp& stamp, uint64_t* count) {
  const std::string table_path = dir + "/" + files.table;
  const std::string bag_path = dir + "/" + files.bag;
  MappedFile table;
  Status s = table.Open(table_path);
  if (!s.ok()) return s;
  rt::tables::DbfHeader header;
  s = rt::tables::ParseDbfHeader(std::string_view(table.data(), table.size()), table_path,
                                 &header);
  if (!s.ok()) return s;
  if (!header.writable) return Status::InvalidArgument(table_path, header.read_only_reason);
  const uint64_t records_end =
      header.header_length + uint64_t{header.record_count} * header.record_length;
  if (records_end > table.size()) {
    return Status::Corruption(table_path, "the header counts more records than the file holds");
  }
  RecordLayout layout;
  s = ReadLayout(header, table_path, &layout);
  if (!s.ok()) return s;

  std::unique_ptr<rt::tables::File> bag_file;
  rt::tables::OpenOptions options;
  options.read_only = true;
  options.lock = rt::tables::LockMode::kNone;
  s = rt::tables::OpenPosixFile(bag_path, options, &bag_file);
  if (!s.ok()) return s;
  std::unique_ptr<rt::tables::IndexBag> bag;
  s = rt::tables::IndexBag::Open(std::move(bag_file), true, &bag);
  if (!s.ok()) return s;
  const int tag = bag->FindTag(kDateTag);
  if (tag < 0) return Status::NotFound(bag_path, std::string("no tag ") + kDateTag);
  // DTOS(REPT_DT): the date as eight digits, so the range compares as text.
  if (bag->tags()[static_cast<size_t>(tag)].key_length != 8) {
    return Status::InvalidArgument(bag_path, std::string(kDateTag) + " keys are not 8 bytes");
  }
  std::unique_ptr<rt::tables::IndexCursor> cursor;
  s = bag->NewCursor(tag, &cursor);
  if (!s.ok()) return s;

  bool found = false;
  uint64_t done = 0;
  char* const records = table.data() + header.header_length;
  for (s = cursor->Seek(first, &found); s.ok() && cursor->Valid(); s = cursor->Next()) {
    const std::string& key = cursor->key();
    if (std::string_view(key) > last) break;
    const uint32_t recno = cursor->recno();
    if (recno < 1 || recno > header.record_count) {
      return Status::Corruption(bag_path, "record " + std::to_string(recno) + " not in the table");
    }
    char* record = records + uint64_t{recno - 1} * header.record_length;
    // The key is the record's date: a stale bag would walk the wrong order.
    if (std::memcmp(record + layout.rept_dt, key.data(), 8) != 0) {
      return Status::Corruption(bag_path, "the key of record " + std::to_string(recno) +
                                              " is not its REPT_DT");
    }
    Recalculate(record, layout, stamp);
    ++done;
  }
  if (!s.ok()) return s;
  s = table.Sync(table_path);
  if (!s.ok()) return s;
  std::printf("%s: %llu records\n", files.table, static_cast<unsigned long long>(done));
  *count += done;
  return Status::OK();
}

bool IsDtos(std::string_view s) {
  return s.size() == 8 && !rt::DateFromDtos(s).empty();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || !IsDtos(argv[2]) || !IsDtos(argv[3])) {
    std::fprintf(stderr, "usage: recalc_bound DATA_DIR FIRST LAST   (dates as YYYYMMDD)\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const Stamp stamp = StampNow();
  uint64_t count = 0;
  for (const TableFiles& files : kTables) {
    Status s = RunTable(argv[1], files, argv[2], argv[3], stamp, &count);
    if (!s.ok()) {
      std::fprintf(stderr, "recalc_bound: %s\n", s.ToString().c_str());
      return 1;
    }
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  std::printf("%llu records in %.3f s\n", static_cast<unsigned long long>(count),
              elapsed.count());
  return 0;
}
