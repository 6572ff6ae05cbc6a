// Sorting the pairs of a new tag: runs in memory, spilled and merged.
#include "runtime/tables/key_sorter.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace rt::tables::cdx {
namespace {

// Each run merged gets at least this much of the run's memory to read
// through, which bounds how many are merged at once.
constexpr size_t kMinReadBytes = size_t{64} << 10;
// Upper bound of runs merged in one pass, whatever the memory.
constexpr size_t kMaxMergeWays = 1024;
// Spill writes are gathered up to this size.
constexpr size_t kPutBytes = size_t{256} << 10;
// The run's first allocation; it doubles up to run_bytes, so a small tag
// takes little memory.
constexpr size_t kFirstRunBytes = size_t{64} << 10;

void StoreBE32(char* p, uint32_t v) {
  p[0] = static_cast<char>(v >> 24);
  p[1] = static_cast<char>(v >> 16);
  p[2] = static_cast<char>(v >> 8);
  p[3] = static_cast<char>(v);
}

uint32_t LoadBE32(const char* p) {
  const auto* u = reinterpret_cast<const uint8_t*>(p);
  return uint32_t(u[0]) << 24 | uint32_t(u[1]) << 16 | uint32_t(u[2]) << 8 | uint32_t(u[3]);
}

size_t MergeWays(int asked, size_t run_bytes) {
  if (asked > 0) return std::max<size_t>(2, static_cast<size_t>(asked));
  return std::clamp<size_t>(run_bytes / kMinReadBytes, 2, kMaxMergeWays);
}

}  // namespace

// Reads one spilled run through a buffer of whole records.
class KeySorter::RunReader {
 public:
  RunReader(File* file, const Run& run, size_t record_size, size_t buffer_records)
      : file_(file),
        offset_(run.offset),
        left_(run.count),
        record_size_(record_size),
        capacity_(buffer_records),
        buf_(new char[buffer_records * record_size]) {}

  // Moves to the next record (the first on the first call); `*more` is
  // false past the last one.
  Status Advance(bool* more) {
    if (at_ + 1 < have_) {
      ++at_;
      *more = true;
      return Status::OK();
    }
    *more = left_ > 0;
    if (left_ == 0) return Status::OK();
    const size_t n = static_cast<size_t>(std::min<uint64_t>(capacity_, left_));
    RETURN_IF_ERROR(file_->ReadExactly(offset_, buf_.get(), n * record_size_, "sorted run"));
    offset_ += n * record_size_;
    left_ -= n;
    have_ = n;
    at_ = 0;
    return Status::OK();
  }
  const char* current() const { return buf_.get() + at_ * record_size_; }

 private:
  File* file_;
  uint64_t offset_;  // of the first record not yet read
  uint64_t left_;    // records not yet read
  size_t record_size_;
  size_t capacity_;
  std::unique_ptr<char[]> buf_;
  size_t have_ = 0;  // records in buf_
  size_t at_ = 0;    // the current one
};

KeySorter::KeySorter(int key_length, bool unique, FileSystem* fs, std::string spill_path,
                     size_t run_bytes, int merge_ways)
    : key_length_(static_cast<size_t>(std::max(key_length, 0))),
      record_size_(key_length_ + 4),
      unique_(unique),
      fs_(fs),
      spill_path_(std::move(spill_path)),
      run_bytes_(run_bytes),
      run_records_(std::max<size_t>(2, run_bytes / BytesPerPair(key_length))),
      merge_ways_(MergeWays(merge_ways, run_bytes)),
      last_(record_size_, '\0') {}

KeySorter::~KeySorter() { Discard(); }

size_t KeySorter::BytesPerPair(int key_length) {
  return static_cast<size_t>(std::max(key_length, 0)) + 4 + sizeof(SortSlot);
}

void KeySorter::Discard() {
  if (failed_.ok()) {
    failed_ = Status::InvalidArgument("tag build", "its keys were used up or discarded already");
  }
  readers_.clear();
  heap_.clear();
  spill_.reset();
  if (created_) {
    (void)fs_->Remove(spill_path_);
    created_ = false;
  }
}

Status KeySorter::Fail(const Status& s) {
  Discard();
  failed_ = s;
  return s;
}

Status KeySorter::Add(std::string_view key, uint32_t recno) {
  RETURN_IF_ERROR(failed_);
  if (run_count_ == run_records_) RETURN_IF_ERROR(SpillRun());
  if (run_count_ == run_capacity_) {
    // Grow by doubling, up to the run's size.
    const size_t want = std::min(run_records_,
                                 std::max(kFirstRunBytes / record_size_, 2 * run_capacity_));
    std::unique_ptr<char[]> grown(new char[want * record_size_]);
    if (run_count_ > 0) std::memcpy(grown.get(), run_.get(), run_count_ * record_size_);
    run_ = std::move(grown);
    run_capacity_ = want;
  }
  char* rec = run_.get() + run_count_ * record_size_;
  std::memcpy(rec, key.data(), key_length_);
  StoreBE32(rec + key_length_, recno);
  ++run_count_;
  return Status::OK();
}

void KeySorter::SortRun() {
  // The first 12 bytes of each record go into its slot as two numbers that
  // compare as the bytes do, so most comparisons never touch the records
  // (dates, numbers and short codes are decided by the slot alone).
  order_.resize(run_count_);
  const char* base = run_.get();
  const size_t size = record_size_;
  for (size_t i = 0; i < run_count_; ++i) {
    uint8_t head[12] = {};
    std::memcpy(head, base + i * size, std::min<size_t>(size, sizeof head));
    uint64_t high = 0;
    for (int b = 0; b < 8; ++b) high = high << 8 | head[b];
    const uint32_t low = uint32_t(head[8]) << 24 | uint32_t(head[9]) << 16 |
                         uint32_t(head[10]) << 8 | head[11];
    order_[i] = SortSlot{high, low, static_cast<uint32_t>(i)};
  }
  const size_t rest = size > 12 ? size - 12 : 0;
  std::sort(order_.begin(), order_.end(), [base, size, rest](const SortSlot& a, const SortSlot& b) {
    if (a.high != b.high) return a.high < b.high;
    if (a.low != b.low) return a.low < b.low;
    return rest > 0 && std::memcmp(base + size_t{a.index} * size + 12,
                                   base + size_t{b.index} * size + 12, rest) < 0;
  });
}

bool KeySorter::Repeats(const char* rec) {
  if (have_last_ &&
      std::memcmp(rec, last_.data(), unique_ ? key_length_ : record_size_) == 0) {
    return true;
  }
  std::memcpy(last_.data(), rec, record_size_);
  have_last_ = true;
  return false;
}

Status KeySorter::Put(const char* rec) {
  put_.insert(put_.end(), rec, rec + record_size_);
  return put_.size() + record_size_ > kPutBytes ? FlushPut() : Status::OK();
}

Status KeySorter::FlushPut() {
  if (put_.empty()) return Status::OK();
  RETURN_IF_ERROR(spill_->WriteAt(spill_end_, put_.data(), put_.size()));
  spill_end_ += put_.size();
  put_.clear();
  return Status::OK();
}

Status KeySorter::SpillRun() {
  SortRun();
  if (!spill_) {
    OpenOptions options;
    options.create = true;
    options.truncate = true;
    options.lock = LockMode::kExclusive;
    Status s = fs_->Open(spill_path_, options, &spill_);
    // Whatever Open left (a file created, then a failure) goes too.
    created_ = true;
    if (!s.ok()) return Fail(s);
    put_.reserve(kPutBytes);
  }
  Run run{spill_end_, 0};
  have_last_ = false;
  for (const SortSlot& slot : order_) {
    const char* rec = record(slot.index);
    if (Repeats(rec)) continue;
    Status s = Put(rec);
    if (!s.ok()) return Fail(s);
    ++run.count;
  }
  Status s = FlushPut();
  if (!s.ok()) return Fail(s);
  runs_.push_back(run);
  ++runs_written_;
  run_count_ = 0;
  return Status::OK();
}

Status KeySorter::StartMerge(size_t count) {
  readers_.clear();
  heap_.clear();
  advance_ = -1;
  // The run's memory is free by now; the runs merged share it.
  const size_t buffer_records = std::max<size_t>(1, run_bytes_ / count / record_size_);
  for (size_t i = 0; i < count; ++i) {
    readers_.push_back(
        std::make_unique<RunReader>(spill_.get(), runs_[i], record_size_, buffer_records));
    bool more = false;
    RETURN_IF_ERROR(readers_.back()->Advance(&more));
    if (more) heap_.push_back(i);
  }
  std::make_heap(heap_.begin(), heap_.end(), [this](size_t a, size_t b) {
    return std::memcmp(readers_[a]->current(), readers_[b]->current(), record_size_) > 0;
  });
  return Status::OK();
}

Status KeySorter::MergeNext(const char** rec) {
  auto above = [this](size_t a, size_t b) {
    return std::memcmp(readers_[a]->current(), readers_[b]->current(), record_size_) > 0;
  };
  // The record taken last stayed valid until now; its reader moves on.
  if (advance_ >= 0) {
    bool more = false;
    RETURN_IF_ERROR(readers_[static_cast<size_t>(advance_)]->Advance(&more));
    if (more) {
      heap_.push_back(static_cast<size_t>(advance_));
      std::push_heap(heap_.begin(), heap_.end(), above);
    }
    advance_ = -1;
  }
  if (heap_.empty()) {
    *rec = nullptr;
    return Status::OK();
  }
  std::pop_heap(heap_.begin(), heap_.end(), above);
  const size_t smallest = heap_.back();
  heap_.pop_back();
  *rec = readers_[smallest]->current();
  advance_ = static_cast<ptrdiff_t>(smallest);
  return Status::OK();
}

Status KeySorter::MergeRuns(size_t count) {
  RETURN_IF_ERROR(StartMerge(count));
  Run run{spill_end_, 0};
  have_last_ = false;
  for (;;) {
    const char* rec = nullptr;
    RETURN_IF_ERROR(MergeNext(&rec));
    if (rec == nullptr) break;
    if (Repeats(rec)) continue;
    RETURN_IF_ERROR(Put(rec));
    ++run.count;
  }
  RETURN_IF_ERROR(FlushPut());
  readers_.clear();
  runs_.erase(runs_.begin(), runs_.begin() + static_cast<ptrdiff_t>(count));
  runs_.push_back(run);
  ++runs_written_;
  return Status::OK();
}

Status KeySorter::Finish() {
  RETURN_IF_ERROR(failed_);
  have_last_ = false;
  if (runs_.empty()) {
    // Everything fit in memory: hand out the one run, nothing on disk.
    SortRun();
    next_in_run_ = 0;
    return Status::OK();
  }
  if (run_count_ > 0) RETURN_IF_ERROR(SpillRun());
  run_.reset();
  run_capacity_ = 0;
  std::vector<SortSlot>().swap(order_);
  // Many runs are merged in passes, the oldest first, each into a new run.
  while (runs_.size() > merge_ways_) {
    Status s = MergeRuns(merge_ways_);
    if (!s.ok()) return Fail(s);
  }
  Status s = StartMerge(runs_.size());
  if (!s.ok()) return Fail(s);
  merging_ = true;
  have_last_ = false;
  return Status::OK();
}

Status KeySorter::Next(std::string_view* key, uint32_t* recno, bool* end) {
  RETURN_IF_ERROR(failed_);
  for (;;) {
    const char* rec = nullptr;
    if (merging_) {
      Status s = MergeNext(&rec);
      if (!s.ok()) return Fail(s);
    } else if (next_in_run_ < order_.size()) {
      rec = record(order_[next_in_run_++].index);
    }
    if (rec == nullptr) {
      *end = true;
      return Status::OK();
    }
    if (Repeats(rec)) continue;
    *key = std::string_view(last_.data(), key_length_);
    *recno = LoadBE32(last_.data() + key_length_);
    *end = false;
    return Status::OK();
  }
}

}  // namespace rt::tables::cdx
