// Key changes gathered for one tag and sorted into key order.
#include "runtime/tables/key_batch.h"

#include <algorithm>
#include <cstring>

namespace rt::tables {

namespace {
size_t g_batch_bytes = 8u << 20;
}  // namespace

void SetKeyBatchBytes(size_t bytes) { g_batch_bytes = bytes; }
size_t KeyBatchBytes() { return g_batch_bytes; }

KeyBatch::KeyBatch(int key_length, size_t budget)
    : key_length_(key_length), budget_(budget) {}

bool KeyBatch::Holds(uint32_t recno) const {
  const size_t word = recno / 64;
  return word < queued_.size() && (queued_[word] >> (recno % 64) & 1) != 0;
}

void KeyBatch::Add(std::string_view old_key, bool old_in, std::string_view new_key,
                   bool new_in, uint32_t recno) {
  const size_t word = recno / 64;
  if (word >= queued_.size()) queued_.resize(word + 1 + word / 4, 0);
  queued_[word] |= uint64_t{1} << (recno % 64);
  if (old_in) Push(old_key, recno, false);
  if (new_in) Push(new_key, recno, true);
}

void KeyBatch::Push(std::string_view key, uint32_t recno, bool insert) {
  const size_t at = ops_.size();
  ops_.resize(at + record_size());
  char* p = ops_.data() + at;
  std::memcpy(p, key.data(), static_cast<size_t>(key_length_));
  p += key_length_;
  // Big-endian, so that comparing the bytes of key and number together
  // orders by key, then by record number.
  p[0] = static_cast<char>(recno >> 24);
  p[1] = static_cast<char>(recno >> 16);
  p[2] = static_cast<char>(recno >> 8);
  p[3] = static_cast<char>(recno);
  p[4] = insert ? 1 : 0;
}

namespace {

// A record of up to 16 bytes as two big-endian words, zero-padded: comparing
// the words compares the bytes.
struct Packed {
  uint64_t high, low;
  bool operator<(const Packed& o) const { return high != o.high ? high < o.high : low < o.low; }
};

Packed Pack(const char* record, size_t size) {
  unsigned char bytes[16] = {};
  std::memcpy(bytes, record, size);
  Packed p{0, 0};
  for (int i = 0; i < 8; ++i) p.high = p.high << 8 | bytes[i];
  for (int i = 8; i < 16; ++i) p.low = p.low << 8 | bytes[i];
  return p;
}

void Unpack(const Packed& p, char* record, size_t size) {
  unsigned char bytes[16];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(p.high >> (56 - 8 * i));
  for (int i = 0; i < 8; ++i) bytes[8 + i] = static_cast<unsigned char>(p.low >> (56 - 8 * i));
  std::memcpy(record, bytes, size);
}

}  // namespace

void KeyBatch::Sort() {
  const size_t size = record_size();
  const size_t count = ops_.size() / size;
  if (size <= sizeof(Packed)) {
    // Short keys (dates, numbers, codes): sort the records as pairs of
    // integers, several times faster than comparing bytes.
    std::vector<Packed> packed(count);
    for (size_t i = 0; i < count; ++i) packed[i] = Pack(ops_.data() + i * size, size);
    std::sort(packed.begin(), packed.end());
    for (size_t i = 0; i < count; ++i) Unpack(packed[i], ops_.data() + i * size, size);
    return;
  }
  const size_t compared = size - 1;  // key and record number; the kind does not matter
  std::vector<uint32_t> order(count);
  for (size_t i = 0; i < count; ++i) order[i] = static_cast<uint32_t>(i * size);
  const char* base = ops_.data();
  std::sort(order.begin(), order.end(), [base, compared](uint32_t a, uint32_t b) {
    return std::memcmp(base + a, base + b, compared) < 0;
  });
  std::vector<char> sorted(ops_.size());
  for (size_t i = 0; i < count; ++i) std::memcpy(sorted.data() + i * size, base + order[i], size);
  ops_.swap(sorted);
}

KeyBatch::Op KeyBatch::op(size_t i) const {
  const unsigned char* p =
      reinterpret_cast<const unsigned char*>(ops_.data() + i * record_size());
  const size_t kl = static_cast<size_t>(key_length_);
  const uint32_t recno = uint32_t{p[kl]} << 24 | uint32_t{p[kl + 1]} << 16 |
                         uint32_t{p[kl + 2]} << 8 | uint32_t{p[kl + 3]};
  return Op{std::string_view(reinterpret_cast<const char*>(p), kl), recno, p[kl + 4] != 0};
}

void KeyBatch::Clear() {
  ops_.clear();
  std::fill(queued_.begin(), queued_.end(), 0);
}

}  // namespace rt::tables
