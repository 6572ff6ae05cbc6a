// Journal file layout, writing, checking and rolling back.
#include "runtime/tables/journal.h"

#include <xxhash.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

namespace rt::tables {

namespace {

// Two header slots, written in turn, so that a header torn by a crash
// always leaves the other one readable.
constexpr uint64_t kSlotSize = 512;
constexpr uint64_t kRecordsStart = 2 * kSlotSize;
constexpr size_t kHeaderBytes = 44;
constexpr char kMagic[8] = {'T', 'B', 'L', 'J', 'R', 'N', 'L', 0x1A};
// Journals of version 1 checksum their records with CRC-32; version 2
// with XXH3, several times faster on the megabytes a long run journals.
// Both are read, so a journal left by an earlier release still rolls back.
constexpr uint32_t kOldestVersion = 1;

constexpr uint32_t kKindFile = 1;
constexpr uint32_t kKindBlock = 2;
constexpr size_t kRecordHeader = 24;
// Buffered records are written out once they reach this size.
constexpr size_t kBufferLimit = 1 << 20;

void Put32(char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
void Put64(char* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
uint32_t Get32(const char* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}
uint64_t Get64(const char* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

uint32_t Crc(uint32_t crc, const char* data, size_t n) {
  while (n > 0) {
    const uInt chunk = static_cast<uInt>(std::min<size_t>(n, 1u << 30));
    crc = static_cast<uint32_t>(::crc32(crc, reinterpret_cast<const Bytef*>(data), chunk));
    data += chunk;
    n -= chunk;
  }
  return crc;
}

// The checksum of a record: the transaction's salt, the record header up to
// the checksum, and the payload.  The salt keeps records of an earlier
// transaction from passing as this one's.
uint32_t RecordSum(uint32_t version, uint64_t salt, const char* header, const char* data,
                   size_t n) {
  if (version == 1) {
    char s[8];
    Put64(s, salt);
    uint32_t crc = Crc(0, s, sizeof s);
    crc = Crc(crc, header, 20);
    return Crc(crc, data, n);
  }
  const XXH64_hash_t h = XXH3_64bits_withSeed(data, n, salt ^ XXH3_64bits(header, 20));
  return static_cast<uint32_t>(h ^ (h >> 32));
}

}  // namespace

// JournalWriter --------------------------------------------------------------

Status JournalWriter::Start(File* file, uint64_t salt) {
  file_ = file;
  salt_ = salt;
  sequence_ = 0;
  synced_end_ = kRecordsStart;
  written_end_ = kRecordsStart;
  buffer_.clear();
  unsynced_ = false;
  Status s = file_->Truncate(0);
  if (!s.ok()) return s;
  return WriteHeader();
}

Status JournalWriter::WriteHeader() {
  char slot[kHeaderBytes];
  std::memcpy(slot, kMagic, sizeof kMagic);
  Put32(slot + 8, version_);
  Put32(slot + 12, kJournalBlockSize);
  Put64(slot + 16, salt_);
  Put64(slot + 24, ++sequence_);
  Put64(slot + 32, synced_end_);
  Put32(slot + 40, Crc(0, slot, 40));
  return file_->WriteAt((sequence_ % 2) * kSlotSize, slot, sizeof slot);
}

Status JournalWriter::Append(uint32_t kind, uint32_t id, uint64_t value, const char* data,
                             size_t n) {
  char header[kRecordHeader];
  Put32(header, kind);
  Put32(header + 4, id);
  Put64(header + 8, value);
  Put32(header + 16, static_cast<uint32_t>(n));
  Put32(header + 20, RecordSum(version_, salt_, header, data, n));
  if (buffer_.capacity() < kBufferLimit + kJournalBlockSize + kRecordHeader) {
    buffer_.reserve(kBufferLimit + kJournalBlockSize + kRecordHeader);
  }
  buffer_.append(header, sizeof header);
  buffer_.append(data, n);
  unsynced_ = true;
  if (buffer_.size() >= kBufferLimit) return FlushBuffer();
  return Status::OK();
}

Status JournalWriter::AddFile(uint32_t id, uint64_t original_size, bool created,
                              std::string_view path) {
  // The top bit of the size marks a file the transaction created.
  const uint64_t value = original_size | (created ? (uint64_t{1} << 63) : 0);
  return Append(kKindFile, id, value, path.data(), path.size());
}

Status JournalWriter::AddBlock(uint32_t id, uint64_t offset, const char* data, size_t n) {
  return Append(kKindBlock, id, offset, data, n);
}

Status JournalWriter::FlushBuffer() {
  if (buffer_.empty()) return Status::OK();
  Status s = file_->WriteAt(written_end_, buffer_.data(), buffer_.size());
  if (!s.ok()) return s;
  // The disk starts on these bytes while the transaction goes on, so the
  // sync that must come before any table write waits only for the rest.
  file_->StartWriteback(written_end_, buffer_.size());
  written_end_ += buffer_.size();
  buffer_.clear();
  return Status::OK();
}

Status JournalWriter::SyncRecords() {
  if (!unsynced_ && synced_end_ == written_end_) return Status::OK();
  Status s = FlushBuffer();
  if (s.ok()) s = file_->Sync();  // the records are durable ...
  if (!s.ok()) return s;
  synced_end_ = written_end_;
  s = WriteHeader();               // ... before the header counts them
  if (s.ok()) s = file_->Sync();
  if (s.ok()) unsynced_ = false;
  return s;
}

Status JournalWriter::Clear(bool* emptied) {
  *emptied = false;
  Status s = file_->Truncate(0);
  if (!s.ok()) return s;
  *emptied = true;
  buffer_.clear();
  unsynced_ = false;
  return file_->Sync();
}

// JournalReader --------------------------------------------------------------

Status JournalReader::Open(File* file, bool* hot) {
  file_ = file;
  files_.clear();
  *hot = false;
  uint64_t size = 0;
  Status s = file_->Size(&size);
  if (!s.ok()) return s;
  // The valid slot with the highest sequence number is the last header
  // written; a torn one fails its checksum.
  uint64_t best_sequence = 0;
  for (uint64_t slot = 0; slot < 2; ++slot) {
    char h[kHeaderBytes];
    size_t got = 0;
    s = file_->ReadAt(slot * kSlotSize, h, sizeof h, &got);
    if (!s.ok()) return s;
    if (got != sizeof h || std::memcmp(h, kMagic, sizeof kMagic) != 0 ||
        Get32(h + 40) != Crc(0, h, 40) || Get32(h + 8) < kOldestVersion ||
        Get32(h + 8) > kJournalVersion || Get32(h + 12) != kJournalBlockSize) {
      continue;
    }
    const uint64_t sequence = Get64(h + 24);
    if (sequence <= best_sequence) continue;
    best_sequence = sequence;
    version_ = Get32(h + 8);
    salt_ = Get64(h + 16);
    synced_end_ = Get64(h + 32);
  }
  // No durable header, or one that counts no records: no table was touched.
  if (best_sequence == 0 || synced_end_ <= kRecordsStart) return Status::OK();
  if (synced_end_ > size) {
    return Status::Corruption(file_->name(), "the journal is shorter than its header says (" +
                                                 std::to_string(size) + " of " +
                                                 std::to_string(synced_end_) + " bytes)");
  }
  s = Walk(/*collect_files=*/true, nullptr);
  if (!s.ok()) return s;
  *hot = true;
  return Status::OK();
}

Status JournalReader::ForEachBlock(
    const std::function<Status(uint32_t, uint64_t, const char*, size_t)>& block) {
  return Walk(/*collect_files=*/false, &block);
}

Status JournalReader::Walk(
    bool collect_files,
    const std::function<Status(uint32_t, uint64_t, const char*, size_t)>* block) {
  std::string data;
  uint64_t at = kRecordsStart;
  while (at < synced_end_) {
    char header[kRecordHeader];
    Status s = file_->ReadExactly(at, header, sizeof header, "journal record");
    if (!s.ok()) return s;
    const uint32_t kind = Get32(header);
    const uint32_t n = Get32(header + 16);
    auto damaged = [&](const std::string& why) {
      return Status::Corruption(file_->name(), "the journal is damaged at byte " +
                                                   std::to_string(at) + " (" + why + ")");
    };
    if ((kind != kKindFile && kind != kKindBlock) || n > kJournalBlockSize ||
        at + kRecordHeader + n > synced_end_) {
      return damaged("bad record header");
    }
    data.resize(n);
    s = file_->ReadExactly(at + kRecordHeader, data.data(), n, "journal record");
    if (!s.ok()) return s;
    if (Get32(header + 20) != RecordSum(version_, salt_, header, data.data(), n)) {
      return damaged("checksum mismatch");
    }
    const uint32_t id = Get32(header + 4);
    const uint64_t value = Get64(header + 8);
    if (kind == kKindFile && collect_files) {
      JournalFile f;
      f.id = id;
      f.original_size = value & ~(uint64_t{1} << 63);
      f.created = (value >> 63) != 0;
      f.path = data;
      files_.push_back(std::move(f));
    } else if (kind == kKindBlock && block != nullptr) {
      s = (*block)(id, value, data.data(), n);
      if (!s.ok()) return s;
    }
    at += kRecordHeader + n;
  }
  return Status::OK();
}

// Rolling back ---------------------------------------------------------------

std::string JournalEntryPath(const std::string& journal_dir, const JournalFile& f) {
  if (!f.path.empty() && f.path[0] == '/') return f.path;
  return journal_dir + "/" + f.path;
}

Status RollBackJournal(
    File* journal, FileSystem* fs, const std::string& journal_dir,
    const std::function<Status(const JournalFile&, File** file)>& open_file,
    std::vector<std::string>* names) {
  JournalReader reader;
  bool hot = false;
  Status s = reader.Open(journal, &hot);
  if (!s.ok()) return s;
  std::map<uint32_t, File*> files;
  if (hot) {
    for (const JournalFile& f : reader.files()) {
      File* file = nullptr;
      s = open_file(f, &file);
      if (!s.ok()) return s;
      if (file != nullptr) files[f.id] = file;
    }
    s = reader.ForEachBlock([&](uint32_t id, uint64_t offset, const char* data, size_t n) {
      auto it = files.find(id);
      return it == files.end() ? Status::OK() : it->second->WriteAt(offset, data, n);
    });
    if (!s.ok()) return s;
    for (const JournalFile& f : reader.files()) {
      auto it = files.find(f.id);
      if (it == files.end()) continue;
      if (f.created) {
        // The file did not exist before: it goes.  (Cut first, so that a
        // crash before the removal leaves an empty file, not a half one.)
        s = it->second->Truncate(0);
        if (s.ok()) s = it->second->Sync();
        if (s.ok()) s = fs->Remove(JournalEntryPath(journal_dir, f));
      } else {
        uint64_t size = 0;
        s = it->second->Size(&size);
        if (s.ok() && size != f.original_size) s = it->second->Truncate(f.original_size);
        if (s.ok()) s = it->second->Sync();
      }
      if (!s.ok()) return s;
      if (names != nullptr) {
        const size_t slash = f.path.rfind('/');
        names->push_back(slash == std::string::npos ? f.path : f.path.substr(slash + 1));
      }
    }
  }
  // Every file is back and durable: only now may the journal go.
  s = journal->Truncate(0);
  if (s.ok()) s = journal->Sync();
  return s;
}

}  // namespace rt::tables
