// Key changes gathered for one tag and sorted into key order.
#include "runtime/tables/key_batch.h"

#include <algorithm>
#include <cstring>

#include "runtime/tables/key_encoding.h"

namespace rt::tables {

namespace {

// Process-wide byte figure read and set through KeyBatchBytes() and SetKeyBatchBytes(); it starts
// at 8 MiB (8 << 20).
size_t g_batch_bytes = 8u << 20;

using Packed = KeyBatch::Packed;
// The longest operation record: the longest key and 5 bytes.
constexpr size_t kMaxRecord = kMaxKeyLength + 5;

// Record bytes are zero-padded to 16 and read big-endian, bytes 0–7 into high and 8–15 into low,
// so comparing high then low orders records as their bytes would compare; size must be at most 16.
Packed Pack(const char* record, size_t size) {
  unsigned char bytes[16] = {};
  std::memcpy(bytes, record, size);
  Packed p{0, 0};
  for (int i = 0; i < 8; ++i) p.high = p.high << 8 | bytes[i];
  for (int i = 8; i < 16; ++i) p.low = p.low << 8 | bytes[i];
  return p;
}

// Inverse of Pack: writes back only the first `size` bytes, dropping the padding.
void Unpack(const Packed& p, char* record, size_t size) {
  unsigned char bytes[16];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(p.high >> (56 - 8 * i));
  for (int i = 0; i < 8; ++i) bytes[8 + i] = static_cast<unsigned char>(p.low >> (56 - 8 * i));
  std::memcpy(record, bytes, size);
}

}  // namespace

void SetKeyBatchBytes(size_t bytes) { g_batch_bytes = bytes; }
size_t KeyBatchBytes() { return g_batch_bytes; }

KeyBatch::KeyBatch(int key_length, size_t budget)
    : key_length_(key_length), budget_(budget) {}

// One bit per record number; numbers beyond the bitmap read as not queued.
bool KeyBatch::Holds(uint32_t recno) const {
  const size_t word = recno / 64;
  return word < queued_.size() && (queued_[word] >> (recno % 64) & 1) != 0;
}

void KeyBatch::Add(std::string_view old_key, bool old_in, std::string_view new_key,
                   bool new_in, uint32_t recno) {
  const size_t word = recno / 64;
  // Grows by a quarter more than needed so rising record numbers seldom resize: recno 1000 gives
  // word 15 and 19 words.
  if (word >= queued_.size()) queued_.resize(word + 1 + word / 4, 0);
  queued_[word] |= uint64_t{1} << (recno % 64);
  if (old_in) Push(old_key, recno, false);
  if (new_in) Push(new_key, recno, true);
}

void KeyBatch::Push(std::string_view key, uint32_t recno, bool insert) {
  const size_t size = record_size();
  char record[kMaxRecord];
  char* p = record;
  if (!packed()) {
    long_ops_.resize(long_ops_.size() + size);
    p = long_ops_.data() + long_ops_.size() - size;
  }
  // Copies exactly key_length_ bytes, so each key passed must be at least that long.
  std::memcpy(p, key.data(), static_cast<size_t>(key_length_));
  char* number = p + key_length_;
  // The record number goes in big-endian after the key, so equal keys sort by record number; the
  // last byte marks insert (1) or removal (0).
  number[0] = static_cast<char>(recno >> 24);
  number[1] = static_cast<char>(recno >> 16);
  number[2] = static_cast<char>(recno >> 8);
  number[3] = static_cast<char>(recno);
  number[4] = insert ? 1 : 0;
  if (packed()) short_ops_.push_back(Pack(record, size));
}

void KeyBatch::Sort() {
  if (packed()) {
    // Packed records compare whole, kind byte included.
    std::sort(short_ops_.begin(), short_ops_.end());
    return;
  }
  const size_t size = record_size();
  // Long records are not moved; order_ keeps their byte offsets in sorted order.
  const size_t compared = size - 1;  // key and record number; the kind does not matter
  order_.resize(long_ops_.size() / size);
  for (size_t i = 0; i < order_.size(); ++i) order_[i] = static_cast<uint32_t>(i * size);
  const char* base = long_ops_.data();
  std::sort(order_.begin(), order_.end(), [base, compared](uint32_t a, uint32_t b) {
    return std::memcmp(base + a, base + b, compared) < 0;
  });
}

KeyBatch::Op KeyBatch::op(size_t i) const {
  Op op;
  const size_t kl = static_cast<size_t>(key_length_);
  op.size = kl;
  const unsigned char* p;
  if (packed()) {
    Unpack(short_ops_[i], op.short_key, record_size());
    p = reinterpret_cast<const unsigned char*>(op.short_key);
  } else {
    // Before Sort() order_ is empty and ops come in the order they were added.
    const char* record = long_ops_.data() + (order_.empty() ? i * record_size() : order_[i]);
    op.long_key = record;
    p = reinterpret_cast<const unsigned char*>(record);
  }
  op.recno = uint32_t{p[kl]} << 24 | uint32_t{p[kl + 1]} << 16 | uint32_t{p[kl + 2]} << 8 |
             uint32_t{p[kl + 3]};
  op.insert = p[kl + 4] != 0;
  return op;
}

void KeyBatch::Clear() {
  short_ops_.clear();
  long_ops_.clear();
  order_.clear();
  // The bitmap keeps its size, so later Add() calls need not grow it again.
  std::fill(queued_.begin(), queued_.end(), 0);
}

}  // namespace rt::tables
