// Key changes of one tag gathered while records are written, to be applied
// together in key order (IndexBag::ApplyBatch).
//
// A long walk that rewrites the key of every record it passes changes the
// tag at random places: one change at a time, each reads and writes a leaf
// that the next change rarely touches again, and a large tag no longer fits
// the node cache.  Sorted, the same changes visit the leaves once, in file
// order.
//
// Each change is recorded as the removal of the old pair and the addition
// of the new one, kept as fixed-size byte records (key, record number
// big-endian, kind), so that memory is a few bytes per change and sorting
// compares plain bytes.  A record number appears in at most one change of a
// batch (Holds() tells; the caller applies the batch before queueing a
// second change of the same record), so no two operations of a batch act
// on the same (key, record) pair and their order does not matter: applying
// them sorted gives the tag that applying them one by one would.
#ifndef RUNTIME_TABLES_KEY_BATCH_H_
#define RUNTIME_TABLES_KEY_BATCH_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace rt::tables {

// Bytes of key changes a batch of a work area's order holds before it is
// applied (8 MiB unless set); 0 makes work areas apply every key change at
// once.  Process-wide, read when a batch is made; for tests and tuning.
void SetKeyBatchBytes(size_t bytes);
size_t KeyBatchBytes();

class KeyBatch {
 public:
  explicit KeyBatch(int key_length, size_t budget = KeyBatchBytes());

  int key_length() const { return key_length_; }
  bool empty() const { return ops_.empty(); }
  // True once the batch has used its budget: apply it before adding more.
  bool full() const { return ops_.size() >= budget_; }
  // Whether record `recno` has a change queued.
  bool Holds(uint32_t recno) const;

  // Queues the change of record `recno` from (old_key, when `old_in`) to
  // (new_key, when `new_in`).  REQUIRES: !Holds(recno); keys of
  // key_length() bytes.
  void Add(std::string_view old_key, bool old_in, std::string_view new_key,
           bool new_in, uint32_t recno);

  // One queued operation, as IndexBag::ApplyBatch reads them.
  struct Op {
    std::string_view key;
    uint32_t recno;
    bool insert;
  };
  // Sorts the operations by (key, record number); op(i) gives them in the
  // order they are held, which is that order after Sort().
  void Sort();
  size_t op_count() const { return ops_.size() / record_size(); }
  Op op(size_t i) const;

  // Forgets every change.
  void Clear();

 private:
  size_t record_size() const { return static_cast<size_t>(key_length_) + 5; }
  void Push(std::string_view key, uint32_t recno, bool insert);

  int key_length_;
  size_t budget_;
  std::vector<char> ops_;         // fixed-size records
  std::vector<uint64_t> queued_;  // bit per record number with a change
};

}  // namespace rt::tables

#endif  // RUNTIME_TABLES_KEY_BATCH_H_
