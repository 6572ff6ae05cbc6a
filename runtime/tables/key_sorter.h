// Sorting the pairs of a new tag in bounded memory.  Private to the
// order-bag engine (index_bag.cc builds tags with it).
//
// Pairs come in any order and are collected in a run of fixed-size records:
// the key bytes, then the record number big-endian, so that comparing two
// records byte by byte orders them by key and then by record number, the
// order of a tag.  A full run is sorted and written to a spill file; at the
// end the runs are merged (a heap over one read buffer per run), in several
// passes when there are more runs than can be merged at once, and handed
// out in ascending order.  While every pair fits one run nothing goes to
// disk.
//
// A pair given twice is handed out once; for a unique tag only the first
// pair of each key value, the one with the lowest record number, is.
#ifndef RUNTIME_TABLES_KEY_SORTER_H_
#define RUNTIME_TABLES_KEY_SORTER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/tables/cdx_store.h"
#include "runtime/tables/file.h"
#include "runtime/tables/status.h"

namespace rt::tables::cdx {

class KeySorter : public PairSource {
 public:
  // Memory for the pairs held at once is `run_bytes` (BytesPerPair each:
  // the record and a sort slot).  At most `merge_ways`
  // runs are merged in one pass (0: as many as get 64 KiB of run_bytes each
  // to read through, at least 2).  The spill file `spill_path` is created
  // in `fs` when the first run is full.
  KeySorter(int key_length, bool unique, FileSystem* fs, std::string spill_path,
            size_t run_bytes, int merge_ways);
  // Removes the spill file.
  ~KeySorter() override;
  KeySorter(const KeySorter&) = delete;
  KeySorter& operator=(const KeySorter&) = delete;

  // Bytes of run memory that one pair takes.
  static size_t BytesPerPair(int key_length);

  // Adds a pair.  REQUIRES: key is key_length bytes, before Finish().
  Status Add(std::string_view key, uint32_t recno);
  // Ends the input: sorts the last run and, when runs were spilled, merges
  // them down to one pass.  Then Next() hands out the pairs.
  Status Finish();
  // The next pair in ascending order.  REQUIRES: Finish() succeeded.
  Status Next(std::string_view* key, uint32_t* recno, bool* end) override;
  // Closes and removes the spill file; the sorter cannot be used after it.
  // The destructor does it too, and so does any failure.
  void Discard();

  // Runs written to the spill file so far, merged ones included.
  uint64_t runs_written() const { return runs_written_; }
  const std::string& spill_path() const { return spill_path_; }

 private:
  // A record's place in the sorted run, with its first 12 bytes as numbers.
  struct SortSlot {
    uint64_t high = 0;  // bytes 0-7, big-endian
    uint32_t low = 0;   // bytes 8-11
    uint32_t index = 0;
  };
  struct Run {
    uint64_t offset = 0;  // of its first record in the spill file
    uint64_t count = 0;   // records
  };
  class RunReader;

  const char* record(uint32_t i) const { return run_.get() + size_t{i} * record_size_; }
  // Sorts the run held in memory (order_ gets its records in order).
  void SortRun();
  // Sorts the run held in memory, writes it to the spill file and empties it.
  Status SpillRun();
  // Merges the first `count` runs of the file into a new one at its end.
  Status MergeRuns(size_t count);
  // Opens a merge of the first `count` runs.
  Status StartMerge(size_t count);
  // The next record of the merge (valid until the next call), or nullptr.
  Status MergeNext(const char** rec);
  // Whether `rec` repeats the record handed out last (the same pair, or for
  // a unique tag the same key); if not, it becomes the last one.
  bool Repeats(const char* rec);
  // Record writes to the spill file, gathered.
  Status Put(const char* rec);
  Status FlushPut();
  // Discards the spill file and keeps `s` as the answer to every later call.
  Status Fail(const Status& s);

  const size_t key_length_;
  const size_t record_size_;
  const bool unique_;
  FileSystem* fs_;
  const std::string spill_path_;
  const size_t run_bytes_;
  const size_t run_records_;  // records a run holds
  const size_t merge_ways_;
  Status failed_;

  // The run in memory.
  std::unique_ptr<char[]> run_;
  size_t run_capacity_ = 0;  // records
  size_t run_count_ = 0;
  std::vector<SortSlot> order_;
  size_t next_in_run_ = 0;  // what Next() hands out when nothing was spilled

  // The spill file and its runs.
  std::unique_ptr<File> spill_;
  bool created_ = false;
  uint64_t spill_end_ = 0;
  std::vector<Run> runs_;
  uint64_t runs_written_ = 0;
  std::vector<char> put_;

  // The merge under way.
  std::vector<std::unique_ptr<RunReader>> readers_;
  std::vector<size_t> heap_;       // readers with a current record, smallest first
  ptrdiff_t advance_ = -1;         // reader whose record was taken last
  bool merging_ = false;

  std::string last_;  // the record handed out (or written) last
  bool have_last_ = false;
};

}  // namespace rt::tables::cdx

#endif  // RUNTIME_TABLES_KEY_SORTER_H_
