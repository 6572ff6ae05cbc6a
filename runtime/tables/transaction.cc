// Transactions: the block overlay, the journal and the commit protocol.
#include "runtime/tables/transaction.h"

#include "runtime/api/tables.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <filesystem>
#include <random>
#include <thread>
#include <unordered_map>

namespace rt::tables {

namespace {

constexpr uint64_t kBlock = kJournalBlockSize;
// Spilled blocks are written in runs of up to this many bytes.
constexpr size_t kRunBytes = 256 * 1024;

uint64_t NewSalt() {
  std::random_device device;
  return (uint64_t{device()} << 32) ^ device() ^
         static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

Status RolledBack(const std::string& name) {
  return Status::InvalidArgument(
      name, "its changes were rolled back; close the table and open it again");
}

}  // namespace

// One attached file: its overlay of changed blocks and what the journal
// holds of it.  Owned by the transaction, so that a file closed in the
// middle of a transaction still takes part in its commit or rollback.
class JournaledFile : public File {
 public:
  JournaledFile(Transaction* txn, std::unique_ptr<File> inner, std::string path, bool created)
      : txn_(txn), inner_(std::move(inner)), path_(std::move(path)), created_(created) {
    (void)inner_->Size(&disk_size_);
    size_ = disk_size_;
  }
  ~JournaledFile() override {
    DropOverlay();
    inner_->Map(0);
  }

  Status ReadAt(uint64_t offset, void* buf, size_t n, size_t* bytes_read) override {
    *bytes_read = 0;
    if (offset + n > size_) RefreshSize();
    if (offset >= size_) return Status::OK();
    n = static_cast<size_t>(std::min<uint64_t>(n, size_ - offset));
    char* out = static_cast<char*>(buf);
    Status s = ForEachBlock(offset, n, [&](uint64_t block, size_t in_block, size_t done, size_t k) {
      if (const char* data = OverlayBlock(block)) {
        std::memcpy(out + done, data + in_block, k);
        return Status::OK();
      }
      return ReadDisk(offset + done, out + done, k);
    });
    if (!s.ok()) return s;
    *bytes_read = n;
    return Status::OK();
  }

  Status WriteAt(uint64_t offset, const void* buf, size_t n) override {
    Status s = Writable();
    if (!s.ok()) return s;
    const char* in = static_cast<const char*>(buf);
    s = ForEachBlock(offset, n, [&](uint64_t block, size_t in_block, size_t done, size_t k) {
      char* data = OverlayBlock(block);
      // What the block held is safe in the journal: it may go to the file.
      if (data == nullptr && Undoable(block)) return WriteDisk(offset + done, in + done, k);
      if (data == nullptr) {
        Status st = BlockFor(block, &data);
        if (!st.ok()) return st;
      }
      std::memcpy(data + in_block, in + done, k);
      return Status::OK();
    });
    if (!s.ok()) return txn_->Fail(s);
    size_ = std::max(size_, offset + n);
    return txn_->MaybeSpill();
  }

  void Prefetch(uint64_t offset, size_t n) const override {
    // A prefetch never faults: on a page not yet in the map it is dropped.
    if (offset + n > map_length_) return;
    // A block whose before-image the journal has yet to take is read whole
    // for it: fetch all of it.
    uint64_t from = offset;
    uint64_t to = offset + n;
    const uint64_t block = offset / kBlock;
    if (id_ != 0 && block < journaled_.size() && !journaled_[block] &&
        (to - 1) / kBlock == block) {
      from = block * kBlock;
      to = std::min(from + kBlock, map_length_);
    }
    for (uint64_t at = from & ~uint64_t{63}; at < to; at += 64) __builtin_prefetch(map_ + at, 1);
  }

  Status Size(uint64_t* size) override {
    RefreshSize();
    *size = size_;
    return Status::OK();
  }

  Status Truncate(uint64_t size) override {
    Status s = Writable();
    if (!s.ok()) return s;
    // Every block the cut removes that existed when the transaction began
    // goes to the journal first.
    const uint64_t keep_end = std::min(disk_size_, original_size_);
    for (uint64_t block = size / kBlock; block * kBlock < keep_end; ++block) {
      if (overlay_.count(block) != 0) continue;
      char* ignored = nullptr;
      s = BlockFor(block, &ignored);
      if (!s.ok()) return txn_->Fail(s);
    }
    last_block_ = UINT64_MAX;
    for (auto it = overlay_.begin(); it != overlay_.end();) {
      const uint64_t start = it->first * kBlock;
      if (start >= size) {
        in_overlay_[it->first] = false;
        txn_->FreeBlock(it->second);
        it = overlay_.erase(it);
        continue;
      }
      if (start + kBlock > size) {
        std::memset(it->second + (size - start), 0, start + kBlock - size);
      }
      ++it;
    }
    size_ = size;
    // The cut itself goes straight to the file, after the journal.
    s = txn_->Spill();
    if (!s.ok()) return s;
    Unmap();
    s = inner_->Truncate(size);
    if (!s.ok()) return txn_->Fail(s);
    disk_size_ = size;
    touched_disk_ = true;
    return Status::OK();
  }

  // Durability comes with the transaction's commit.
  Status Sync() override { return txn_->failure(); }

  const std::string& name() const override { return inner_->name(); }
  bool read_only() const override { return false; }

  Status HoldWriteLock(int wait_ms) override {
    Status s = Writable();
    if (!s.ok()) return s;
    s = inner_->HoldWriteLock(wait_ms);
    if (s.ok()) write_locked_ = true;
    return s;
  }
  // Held until the transaction ends: another program must not see (and
  // append after) a record that may still be rolled back.
  void ReleaseWriteLock() override {}

 private:
  friend class Transaction;

  // Calls fn(block, offset in the block, bytes done, bytes in this block) for
  // each block that [offset, offset + n) touches, stopping at an error.
  template <typename Fn>
  static Status ForEachBlock(uint64_t offset, size_t n, Fn fn) {
    for (size_t done = 0; done < n;) {
      const uint64_t at = offset + done;
      const size_t in_block = static_cast<size_t>(at % kBlock);
      const size_t k = std::min<size_t>(n - done, kBlock - in_block);
      Status s = fn(at / kBlock, in_block, done, k);
      if (!s.ok()) return s;
      done += k;
    }
    return Status::OK();
  }

  // Outside a transaction the file may have grown by another program's
  // appends (a shared table): its size is read again from the disk.
  void RefreshSize() {
    if (id_ != 0 || dead_) return;
    uint64_t size = 0;
    if (inner_->Size(&size).ok()) size_ = disk_size_ = size;
  }

  // The file joins the transaction (starting it when needed).
  Status Writable() {
    if (dead_) return RolledBack(name());
    if (!txn_->failure().ok()) return txn_->failure();
    return txn_->Join(this);
  }

  // Reads bytes as they are on disk; past the end of the file they are zeros.
  Status ReadDisk(uint64_t offset, char* out, size_t n) {
    size_t avail = offset >= disk_size_ ? 0 : static_cast<size_t>(std::min<uint64_t>(n, disk_size_ - offset));
    if (avail > 0) {
      if (offset + avail > map_length_ && disk_size_ > map_length_ && !map_failed_) {
        map_ = inner_->Map(disk_size_);
        map_length_ = map_ != nullptr ? disk_size_ : 0;
        map_failed_ = map_ == nullptr;
      }
      if (offset + avail <= map_length_) {
        std::memcpy(out, map_ + offset, avail);
      } else {
        Status s = inner_->ReadExactly(offset, out, avail, "block");
        if (!s.ok()) return s;
      }
    }
    std::memset(out + avail, 0, n - avail);
    return Status::OK();
  }

  // The overlay block `block`, made on first use from the disk's bytes; the
  // first change of a block the file had when the transaction began puts
  // its before-image into the journal.
  Status BlockFor(uint64_t block, char** data) {
    if ((*data = OverlayBlock(block)) != nullptr) return Status::OK();
    char* buf = txn_->NewBlock();
    Status s = ReadDisk(block * kBlock, buf, kBlock);
    const uint64_t start = block * kBlock;
    if (s.ok() && start < original_size_ && !journaled_[block]) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(kBlock, original_size_ - start));
      s = txn_->journal_.AddBlock(id_, start, buf, n);
      if (s.ok()) journaled_[block] = true;
    }
    if (!s.ok()) {
      txn_->FreeBlock(buf);
      return s;
    }
    overlay_.emplace(block, buf);
    if (block >= in_overlay_.size()) in_overlay_.resize(std::max<size_t>(block + 1, in_overlay_.size() * 2));
    in_overlay_[block] = true;
    last_block_ = block;
    last_data_ = buf;
    *data = buf;
    return Status::OK();
  }

  // Whether a rollback can undo a change of `block` that reaches the file
  // now: its before-image is durable in the journal (it was journaled and
  // has left the overlay, which only a spill empties), or it lies past the
  // file's original size and the journal durably holds that size.
  bool Undoable(uint64_t block) const {
    const uint64_t start = block * kBlock;
    if (start < original_size_) return journaled_[block];
    return size_recorded_;
  }

  // Writes bytes to the file itself, through the map when it covers them.
  Status WriteDisk(uint64_t offset, const char* data, size_t n) {
    touched_disk_ = true;
    if (offset + n <= map_length_) {
      std::memcpy(map_ + offset, data, n);
      return Status::OK();
    }
    Status s = inner_->WriteAt(offset, data, n);
    if (s.ok()) disk_size_ = std::max(disk_size_, offset + n);
    return s;
  }

  // The overlay's copy of `block`, or nullptr.
  char* OverlayBlock(uint64_t block) {
    if (block == last_block_) return last_data_;
    if (block >= in_overlay_.size() || !in_overlay_[block]) return nullptr;
    auto it = overlay_.find(block);
    if (it == overlay_.end()) return nullptr;
    last_block_ = block;
    last_data_ = it->second;
    return it->second;
  }

  // Writes the overlay to the file: blocks the map covers by a copy into
  // it, the others in runs of adjacent blocks.
  Status WriteOverlay() {
    if (overlay_.empty()) return Status::OK();
    std::vector<std::pair<uint64_t, const char*>> blocks(overlay_.begin(), overlay_.end());
    std::sort(blocks.begin(), blocks.end());
    std::string run;
    uint64_t run_start = 0;
    auto finish = [&]() -> Status {
      if (run.empty()) return Status::OK();
      Status s = inner_->WriteAt(run_start, run.data(), run.size());
      if (!s.ok()) return s;
      disk_size_ = std::max(disk_size_, run_start + run.size());
      run.clear();
      return Status::OK();
    };
    run.reserve(kRunBytes + kBlock);
    for (const auto& [block, data] : blocks) {
      const uint64_t start = block * kBlock;
      if (start >= size_) continue;
      const size_t n = static_cast<size_t>(std::min<uint64_t>(kBlock, size_ - start));
      if (start + n <= map_length_) {
        std::memcpy(map_ + start, data, n);
        continue;
      }
      if (!run.empty() && (start != run_start + run.size() || run.size() >= kRunBytes)) {
        Status s = finish();
        if (!s.ok()) return s;
      }
      if (run.empty()) run_start = start;
      run.append(data, n);
    }
    Status s = finish();
    if (!s.ok()) return s;
    touched_disk_ = true;
    DropOverlay();
    return Status::OK();
  }

  void DropOverlay() {
    for (auto& entry : overlay_) {
      in_overlay_[entry.first] = false;
      txn_->FreeBlock(entry.second);
    }
    overlay_.clear();
    last_block_ = UINT64_MAX;
  }

  void Unmap() {
    inner_->Map(0);
    map_ = nullptr;
    map_length_ = 0;
  }

  // Forgets the transaction that ended; the file's state on disk is now its
  // starting point.
  void Reset() {
    id_ = 0;
    journaled_.clear();
    size_recorded_ = false;
    original_size_ = size_;
    touched_disk_ = false;
    created_ = false;
    if (write_locked_) inner_->ReleaseWriteLock();
    write_locked_ = false;
  }

  Transaction* txn_;
  std::unique_ptr<File> inner_;
  std::string path_;
  bool created_;
  bool open_ = true;   // the caller still holds it
  bool dead_ = false;  // rolled back: the caller's view of it is stale

  uint64_t size_ = 0;       // as the caller sees it
  uint64_t disk_size_ = 0;  // as the file on disk is
  char* map_ = nullptr;     // the file mapped for reading, when it can be
  uint64_t map_length_ = 0;
  bool map_failed_ = false;
  // Changed blocks by number; buffers come from the transaction's pool.
  std::unordered_map<uint64_t, char*> overlay_;
  // One bit per block: whether it is in the overlay (most lookups miss, and
  // the bits answer those without touching the map).
  std::vector<bool> in_overlay_;
  // The block found last (reads and writes of one record stay on a block).
  uint64_t last_block_ = UINT64_MAX;
  char* last_data_ = nullptr;

  // In the current transaction (id_ != 0).
  uint32_t id_ = 0;
  uint64_t original_size_ = 0;
  std::vector<bool> journaled_;
  bool size_recorded_ = false;  // the journal's record of this file is durable
  bool touched_disk_ = false;
  bool write_locked_ = false;
};

namespace {

// What the caller holds: forwards to the transaction's file and tells the
// transaction when it is closed.
class FileHandle : public File {
 public:
  FileHandle(Transaction* txn, JournaledFile* file, void (*close)(Transaction*, JournaledFile*))
      : txn_(txn), file_(file), close_(close) {}
  ~FileHandle() override { close_(txn_, file_); }
  Status ReadAt(uint64_t offset, void* buf, size_t n, size_t* got) override {
    return file_->ReadAt(offset, buf, n, got);
  }
  Status WriteAt(uint64_t offset, const void* buf, size_t n) override {
    return file_->WriteAt(offset, buf, n);
  }
  void Prefetch(uint64_t offset, size_t n) const override { file_->Prefetch(offset, n); }
  Status Size(uint64_t* size) override { return file_->Size(size); }
  Status Truncate(uint64_t size) override { return file_->Truncate(size); }
  Status Sync() override { return file_->Sync(); }
  const std::string& name() const override { return file_->name(); }
  bool read_only() const override { return false; }
  Status HoldWriteLock(int wait_ms) override { return file_->HoldWriteLock(wait_ms); }

 private:
  Transaction* txn_;
  JournaledFile* file_;
  void (*close_)(Transaction*, JournaledFile*);
};

}  // namespace

// Transaction ------------------------------------------------------------------

Transaction::Transaction(FileSystem* fs, size_t overlay_budget)
    : fs_(fs), overlay_budget_(overlay_budget) {}

Transaction::~Transaction() {
  (void)Rollback();
  for (JournaledFile* f : files_) delete f;
}

std::unique_ptr<File> Transaction::Attach(std::unique_ptr<File> file, const std::string& path,
                                          bool created) {
  auto* tracked = new JournaledFile(this, std::move(file), path, created);
  files_.push_back(tracked);
  return std::make_unique<FileHandle>(
      this, tracked, [](Transaction* txn, JournaledFile* f) { txn->Detach(f); });
}

std::unique_ptr<File> Transaction::Reopen(const std::string& path) {
  for (JournaledFile* f : files_) {
    if (f->open_ || !f->inner_->IsLinkedAt(path)) continue;
    f->open_ = true;
    return std::make_unique<FileHandle>(
        this, f, [](Transaction* txn, JournaledFile* file) { txn->Detach(file); });
  }
  return nullptr;
}

void Transaction::Detach(JournaledFile* file) {
  file->open_ = false;
  // A file in the middle of a transaction stays until it ends.
  if (file->id_ != 0 && active()) return;
  files_.erase(std::find(files_.begin(), files_.end(), file));
  delete file;
}

Status Transaction::Fail(const Status& s) {
  if (failure_.ok() && !s.ok()) failure_ = s;
  return s;
}

Status Transaction::Begin(const std::string& path) {
  if (active()) return Status::OK();
  journal_dir_ = DirectoryOf(path);
  journal_path_ = journal_dir_ + "/" + kJournalName;
  OpenOptions options;
  options.create = true;
  options.lock = LockMode::kExclusive;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(lock_wait_ms_);
  std::unique_ptr<File> file;
  bool existed = false;
  for (;;) {
    existed = fs_->Exists(journal_path_);
    Status s = fs_->Open(journal_path_, options, &file);
    if (s.ok() && file->IsLinkedAt(journal_path_)) break;
    file.reset();
    if (!s.ok() && !s.IsLocked()) return s;
    if (std::chrono::steady_clock::now() >= deadline) {
      return Status::Locked(journal_path_,
                            "another program is changing tables in this folder; try again "
                            "when it has finished");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  Status s = StartJournal(file.get(), existed);
  if (!s.ok()) {
    // A journal made here and never used goes again; one left by another
    // program stays for the next attempt to undo it.
    if (!existed) (void)fs_->Remove(journal_path_);
    return s;
  }
  journal_file_ = std::move(file);
  next_id_ = 1;
  return Status::OK();
}

Status Transaction::StartJournal(File* file, bool existed) {
  // The journal's name must survive a crash as surely as its contents.
  if (!existed) {
    Status s = fs_->SyncDirectory(journal_dir_);
    if (!s.ok()) return s;
  }
  // A journal left by a program that stopped in the middle of a
  // transaction is undone before this one starts.
  std::string report;
  Status s = UndoJournal(fs_, journal_dir_, file,
                         [&](const std::string& entry_path) -> File* {
                           for (JournaledFile* mine : files_) {
                             if (mine->inner_->IsLinkedAt(entry_path)) {
                               mine->Unmap();
                               return mine->inner_.get();
                             }
                           }
                           return nullptr;
                         },
                         &report);
  if (!s.ok()) return s;
  if (!report.empty()) RecoveryNotice(report);
  return journal_.Start(file, NewSalt());
}

Status Transaction::Join(JournaledFile* file) {
  if (file->id_ != 0) return Status::OK();
  if (!failure_.ok()) return failure_;
  Status s = Begin(file->path_);
  if (!s.ok()) return s;
  // The size known since the file was opened (or its last transaction
  // ended) is stale when another program appended to it meanwhile (a
  // shared table).  Holding the folder's journal now, no other program is
  // changing it: take the size from the disk, so that appends go after the
  // other program's records and a rollback cuts back to the true size.
  // Between transactions the file has no overlay pages, so nothing of ours
  // is lost.
  s = file->inner_->Size(&file->disk_size_);
  if (!s.ok()) return Fail(s);
  file->size_ = file->disk_size_;
  file->id_ = next_id_++;
  file->original_size_ = file->size_;
  file->journaled_.assign(static_cast<size_t>((file->size_ + kBlock - 1) / kBlock), false);
  std::string where = file->path_;
  if (DirectoryOf(where) == journal_dir_) {
    where = BaseName(where);
  } else {
    std::error_code ec;
    where = std::filesystem::absolute(where, ec).lexically_normal().string();
  }
  return Fail(journal_.AddFile(file->id_, file->original_size_, file->created_, where));
}

char* Transaction::NewBlock() {
  overlay_bytes_ += kBlock;
  if (free_blocks_.empty()) {
    // Blocks are carved from slabs: one allocation for many small buffers.
    constexpr size_t kSlabBlocks = 128;
    slabs_.push_back(std::make_unique<char[]>(kSlabBlocks * kBlock));
    for (size_t i = 0; i < kSlabBlocks; ++i) free_blocks_.push_back(slabs_.back().get() + i * kBlock);
  }
  char* block = free_blocks_.back();
  free_blocks_.pop_back();
  return block;
}

void Transaction::FreeBlock(char* block) {
  overlay_bytes_ -= kBlock;
  free_blocks_.push_back(block);
}

Status Transaction::MaybeSpill() {
  if (overlay_bytes_ <= overlay_budget_) return Status::OK();
  return Spill();
}

Status Transaction::Spill() {
  if (!active()) return Status::OK();
  // No block may reach a file before its before-image is durable.
  Status s = journal_.SyncRecords();
  if (!s.ok()) return Fail(s);
  for (JournaledFile* f : files_) {
    if (f->id_ == 0) continue;
    f->size_recorded_ = true;
    s = f->WriteOverlay();
    if (!s.ok()) return Fail(s);
  }
  return Status::OK();
}

Status Transaction::Commit() {
  if (!active()) return Status::OK();
  if (!failure_.ok()) return failure_;
  Status s = Spill();
  if (!s.ok()) return s;
  std::vector<std::string> new_in;
  std::vector<File*> written;
  for (JournaledFile* f : files_) {
    if (f->id_ == 0 || !f->touched_disk_) continue;
    written.push_back(f->inner_.get());
    if (f->created_) new_in.push_back(DirectoryOf(f->path_));
  }
  s = fs_->SyncFiles(written);
  if (!s.ok()) return Fail(s);
  for (const std::string& dir : new_in) {
    s = fs_->SyncDirectory(dir);
    if (!s.ok()) return Fail(s);
  }
  // The commit point: once the journal is empty on disk, nothing will undo
  // the transaction.
  bool emptied = false;
  s = journal_.Clear(&emptied);
  if (!s.ok() && !emptied) return Fail(s);
  End();
  if (!s.ok()) {
    // Every program now sees the change, but a crash before the disk keeps
    // the empty journal would undo it; either way the files agree.
    return Status::IOError(s.message(), "the change was committed, but the disk did not confirm "
                                        "it; if the machine stops now, it may be undone when the "
                                        "tables are next opened");
  }
  return Status::OK();
}

Status Transaction::Rollback() {
  Status s;
  if (active()) {
    for (JournaledFile* f : files_) {
      f->DropOverlay();
      if (f->id_ != 0) f->Unmap();
    }
    std::string report;
    s = UndoJournal(fs_, journal_dir_, journal_file_.get(),
                    [&](const std::string& entry_path) -> File* {
                      for (JournaledFile* f : files_) {
                        if (f->id_ != 0 && f->inner_->IsLinkedAt(entry_path)) return f->inner_.get();
                      }
                      return nullptr;
                    },
                    &report);
    // The journal stays when the undo failed: whoever opens the tables
    // next finishes the job.
    if (!s.ok()) journal_file_.reset();
  }
  // Whatever the callers hold of these files (buffers, counts, index
  // caches) describes undone changes: no write of theirs may go through.
  for (JournaledFile* f : files_) {
    f->DropOverlay();
    f->dead_ = true;
    if (f->inner_->Size(&f->disk_size_).ok()) f->size_ = f->disk_size_;
  }
  End();
  if (!s.ok()) {
    return Status::IOError(s.message(), "the change could not be undone now; it will be undone "
                                        "when the tables are next opened");
  }
  return Status::OK();
}

void Transaction::End() {
  if (journal_file_ != nullptr) {
    // Removed while still locked, so no other program can take a journal
    // that is about to vanish (they check IsLinkedAt after locking).
    (void)fs_->Remove(journal_path_);
    journal_file_.reset();
  }
  for (JournaledFile* f : files_) f->Reset();
  for (auto it = files_.begin(); it != files_.end();) {
    if ((*it)->open_) {
      ++it;
      continue;
    }
    delete *it;
    it = files_.erase(it);
  }
  failure_ = Status::OK();
}

// Recovery ---------------------------------------------------------------------

namespace {

std::function<void(const std::string&)>& NoticeHook() {
  static auto* hook = new std::function<void(const std::string&)>();
  return *hook;
}

}  // namespace

void SetRecoveryNotice(std::function<void(const std::string&)> hook) {
  NoticeHook() = std::move(hook);
}

void RecoveryNotice(const std::string& line) {
  if (NoticeHook()) {
    NoticeHook()(line);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

Status UndoJournal(FileSystem* fs, const std::string& dir, File* journal,
                   const std::function<File*(const std::string& path)>& own,
                   std::string* report) {
  report->clear();
  std::vector<std::unique_ptr<File>> opened;
  std::vector<std::string> names;
  Status s = RollBackJournal(
      journal, fs, dir,
      [&](const JournalFile& f, File** out) -> Status {
        const std::string file_path = JournalEntryPath(dir, f);
        *out = own ? own(file_path) : nullptr;
        if (*out != nullptr || !fs->Exists(file_path)) return Status::OK();
        OpenOptions o;
        o.lock = LockMode::kNone;  // the program that held it is gone
        std::unique_ptr<File> file;
        Status st = fs->Open(file_path, o, &file);
        if (!st.ok()) return st;
        *out = file.get();
        opened.push_back(std::move(file));
        return Status::OK();
      },
      &names);
  if (s.IsCorruption()) {
    return Status::Corruption(journal->name(),
                              s.message() + "; the tables it names may be half changed: restore "
                                            "them from a backup, or move the journal away and "
                                            "run dbftool reindex and check");
  }
  if (!s.ok()) return s;
  if (!names.empty()) {
    std::string list;
    for (const std::string& n : names) list += (list.empty() ? "" : ", ") + n;
    *report = "recovered: an interrupted change to " + list +
              " was rolled back; the files are as they were before it";
  }
  return Status::OK();
}

Status RecoverFolder(FileSystem* fs, const std::string& dir, std::string* report) {
  report->clear();
  const std::string path = dir + "/" + kJournalName;
  if (!fs->Exists(path)) return Status::OK();
  OpenOptions options;
  options.lock = LockMode::kExclusive;
  std::unique_ptr<File> journal;
  Status s = fs->Open(path, options, &journal);
  if (s.IsNotFound() || s.IsLocked()) return Status::OK();  // gone, or in use by a running program
  if (!s.ok()) {
    return Status::IOError(path, "a journal of an interrupted change is here but cannot be opened "
                                 "to undo it (" + s.message() + "); make the folder writable");
  }
  if (!journal->IsLinkedAt(path)) return Status::OK();
  s = UndoJournal(fs, dir, journal.get(), nullptr, report);
  if (!s.ok()) return s;
  (void)fs->Remove(path);
  return Status::OK();
}

}  // namespace rt::tables
