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
  bool empty() const { return op_count() == 0; }
  // True once the batch has used its budget: apply it before adding more.
  bool full() const { return bytes() >= budget_; }
  // Whether record `recno` has a change queued.
  bool Holds(uint32_t recno) const;

  // Queues the change of record `recno` from (old_key, when `old_in`) to
  // (new_key, when `new_in`).  REQUIRES: !Holds(recno); keys of
  // key_length() bytes.
  void Add(std::string_view old_key, bool old_in, std::string_view new_key,
           bool new_in, uint32_t recno);

  // One queued operation, as IndexBag::ApplyBatch reads them.  A short key
  // is held in the object, a long one in the batch.
  struct Op {
    std::string_view key() const { return {long_key != nullptr ? long_key : short_key, size}; }
    uint32_t recno = 0;
    bool insert = false;
    const char* long_key = nullptr;
    char short_key[16] = {};
    size_t size = 0;
  };
  // Sorts the operations by (key, record number); op(i) gives them in the
  // order they are held, which is that order after Sort().
  void Sort();
  size_t op_count() const { return packed() ? short_ops_.size() : long_ops_.size() / record_size(); }
  Op op(size_t i) const;

  // Forgets every change.
  void Clear();

  // A record of up to 16 bytes as two big-endian words, zero-padded, so
  // that comparing the words compares the bytes.
  struct Packed {
    uint64_t high, low;
    bool operator<(const Packed& o) const {
      return high != o.high ? high < o.high : low < o.low;
    }
  };

 private:
  // Bytes of one operation: the key, the record number big-endian (so that
  // comparing bytes orders by key, then record number), and its kind.
  size_t record_size() const { return static_cast<size_t>(key_length_) + 5; }
  // Operations of short keys are kept packed, which sorts them in place as
  // pairs of integers; longer ones as records sorted through an index.
  bool packed() const { return record_size() <= sizeof(Packed); }
  size_t bytes() const {
    return short_ops_.size() * sizeof(Packed) + long_ops_.size() + order_.size() * 4;
  }
  void Push(std::string_view key, uint32_t recno, bool insert);

  int key_length_;
  size_t budget_;
  std::vector<Packed> short_ops_;
  std::vector<char> long_ops_;
  std::vector<uint32_t> order_;   // long_ops_ offsets in key order, after Sort()
  std::vector<uint64_t> queued_;  // bit per record number with a change
};

}  // namespace rt::tables

#endif  // RUNTIME_TABLES_KEY_BATCH_H_
