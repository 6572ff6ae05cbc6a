// The rollback journal: before-images of the blocks a transaction changes,
// kept in one file beside the tables (TRANSACT.JNL), so that an interrupted
// transaction can be undone by whoever opens the tables next.  The layout
// and the order of writes and syncs are in doc/transactions.md.
//
// JournalWriter appends records and makes them durable at sync points;
// JournalReader checks a journal and gives back what it holds;
// RollBackJournal puts the files a journal names back as they were.
#ifndef RUNTIME_TABLES_JOURNAL_H_
#define RUNTIME_TABLES_JOURNAL_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/tables/file.h"
#include "runtime/tables/status.h"

namespace rt::tables {

// The journal's name in the folder of the tables it protects.
inline constexpr const char* kJournalName = "TRANSACT.JNL";
// Before-images are taken a block at a time: records are small and scattered
// (a run over one year touches a record here and there), and index nodes are
// this size.
inline constexpr uint32_t kJournalBlockSize = 512;

// The version of the journals written (see doc/transactions.md).
inline constexpr uint32_t kJournalVersion = 2;

class JournalWriter {
 public:
  // `version` is for tests that make a journal as an earlier release did.
  explicit JournalWriter(uint32_t version = kJournalVersion) : version_(version) {}

  // Empties `file` (locked by the caller) and writes the first header.
  // Nothing is synced yet: until the first SyncRecords() no table may be
  // written, so losing the header loses nothing.
  Status Start(File* file, uint64_t salt);
  // A file the transaction writes: its id, its size when the transaction
  // began, whether the transaction created it (a rollback removes it), and
  // its path as recovery must open it.
  Status AddFile(uint32_t id, uint64_t original_size, bool created,
                 std::string_view path);
  // The bytes at `offset` of file `id` as they were when the transaction
  // began (one block or the file's last, shorter one).
  Status AddBlock(uint32_t id, uint64_t offset, const char* data, size_t n);
  // Makes every record added so far durable: writes them, syncs, records
  // their end in the header, syncs again.  Only after this may the blocks
  // they hold be overwritten in the tables.
  Status SyncRecords();
  // Records added since the last SyncRecords().
  bool has_unsynced() const { return unsynced_; }
  // Empties the journal and syncs: the commit point of a transaction (or
  // the end of a rollback).  `*emptied` tells whether the journal was cut
  // (then only the sync failed, when the result is an error).
  Status Clear(bool* emptied);

 private:
  Status Append(uint32_t kind, uint32_t id, uint64_t value, const char* data,
                size_t n);
  Status WriteHeader();
  Status FlushBuffer();

  uint32_t version_;
  File* file_ = nullptr;
  uint64_t salt_ = 0;
  uint64_t sequence_ = 0;
  uint64_t synced_end_ = 0;
  uint64_t written_end_ = 0;  // bytes of records in the file
  std::string buffer_;        // records not yet written
  bool unsynced_ = false;
};

// What a journal says about one file.
struct JournalFile {
  uint32_t id = 0;
  uint64_t original_size = 0;
  bool created = false;
  std::string path;  // as recorded: relative to the journal's folder, or absolute
};

class JournalReader {
 public:
  // Reads and checks `file`.  `*hot` tells whether it holds changes to
  // undo: false for an empty journal or one whose header never became
  // durable (then no table was touched).  Corruption when a record inside
  // the durable part fails its checksum: such a journal must not be used.
  Status Open(File* file, bool* hot);
  const std::vector<JournalFile>& files() const { return files_; }
  // Calls `block` for every before-image, in journal order.
  Status ForEachBlock(const std::function<Status(uint32_t id, uint64_t offset,
                                                const char* data, size_t n)>& block);

 private:
  Status Walk(bool collect_files,
              const std::function<Status(uint32_t, uint64_t, const char*, size_t)>* block);

  File* file_ = nullptr;
  uint32_t version_ = kJournalVersion;
  uint64_t salt_ = 0;
  uint64_t synced_end_ = 0;
  std::vector<JournalFile> files_;
};

// Undoes the transaction `journal` holds: writes every before-image back,
// cuts each file to its original size (removing files the transaction
// created), syncs the files, then empties the journal.  `open_file` gives
// the file of a journal entry (nullptr with OK when it is gone).  Fills
// `names` with the files put back.  Nothing is written unless the whole
// journal checks out; a failure leaves the journal as it was, so the
// rollback can be tried again.
Status RollBackJournal(
    File* journal, FileSystem* fs, const std::string& journal_dir,
    const std::function<Status(const JournalFile&, File** file)>& open_file,
    std::vector<std::string>* names);

// The full path of a journal entry's file.
std::string JournalEntryPath(const std::string& journal_dir, const JournalFile& f);

}  // namespace rt::tables

#endif  // RUNTIME_TABLES_JOURNAL_H_
