// Transactions over table and index files: every change made to the files
// attached to a Transaction between two commit points reaches the disk all
// together or not at all, whatever stops the program.
//
// How: the first time a block that existed when the transaction began is
// changed, its before-image goes to the journal (journal.h) and the block
// into an overlay in memory.  When the overlay is full, and at commit, the
// journal is made durable first and only then are the blocks written to the
// files; later changes of a block whose before-image is durable go straight
// to the file.  Commit syncs the files and then empties
// the journal: that is the commit point.  Rollback (or, after a crash, the
// next program to open the tables) writes the before-images back.  The
// order of writes and syncs is in doc/transactions.md.
//
// A transaction begins with its first write: it takes the folder's journal
// (TRANSACT.JNL beside the first file written) with an exclusive lock, so
// programs writing tables of one folder take turns.  Memory stays bounded:
// the overlay has a fixed budget and the journal lives on disk.
//
// Single-threaded, like the rest of the table engine.
#ifndef RUNTIME_TABLES_TRANSACTION_H_
#define RUNTIME_TABLES_TRANSACTION_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/tables/file.h"
#include "runtime/tables/journal.h"
#include "runtime/tables/status.h"

namespace rt::tables {

class JournaledFile;

class Transaction {
 public:
  // `overlay_budget`: bytes of changed blocks held in memory before they are
  // written out (after the journal is made durable).
  explicit Transaction(FileSystem* fs, size_t overlay_budget = 8 << 20);
  // Rolls back whatever is pending.
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // Wraps `file` (opened writable at `path`) so that its changes belong to
  // this transaction.  `created`: the file did not exist before it was
  // opened (a rollback of its first transaction removes it).  The returned
  // file must not outlive the transaction.
  std::unique_ptr<File> Attach(std::unique_ptr<File> file, const std::string& path,
                               bool created);

  // A file attached here that its caller closed while the transaction
  // still holds its changes, opened again at `path`: the same changes and
  // lock.  nullptr when there is none.
  std::unique_ptr<File> Reopen(const std::string& path);

  // True between the first write and the next Commit() or Rollback().
  bool active() const { return journal_file_ != nullptr; }
  // Set when a write, spill or commit failed: the transaction can only be
  // rolled back now.  OK otherwise.
  const Status& failure() const { return failure_; }

  // Makes every change since the last commit durable, all together.  On
  // failure nothing is committed; call Rollback().
  Status Commit();
  // Undoes every change since the last commit, on disk.  Files attached
  // before are unusable afterwards (their callers hold stale state): every
  // later write to them fails; close and reopen them.  When the rollback
  // itself fails the journal is left in place, so the next program to open
  // the tables finishes it; the message says so.
  Status Rollback();

  // How long Begin waits for another program's transaction in the same
  // folder to finish.
  void set_lock_wait_ms(int ms) { lock_wait_ms_ = ms; }

 private:
  friend class JournaledFile;
  // Starts the transaction in the folder of `path` when none is active.
  Status Begin(const std::string& path);
  // Makes the freshly locked journal ready: undoes what a stopped program
  // left in it, then starts it empty.
  Status StartJournal(File* file, bool existed);
  // Adds `file` to the transaction (its journal entry) on its first write.
  Status Join(JournaledFile* file);
  // Makes the journal durable and writes every overlay block to its file.
  Status Spill();
  // Called by a file after it grew its overlay.
  Status MaybeSpill();
  void Detach(JournaledFile* file);
  // Overlay block buffers, kept for reuse (the overlay's budget bounds them).
  char* NewBlock();
  void FreeBlock(char* block);
  // Releases the journal and every per-transaction state.
  void End();
  Status Fail(const Status& s);

  FileSystem* fs_;
  size_t overlay_budget_;
  size_t overlay_bytes_ = 0;
  std::vector<std::unique_ptr<char[]>> slabs_;  // every block buffer made
  std::vector<char*> free_blocks_;
  int lock_wait_ms_ = 10000;
  std::vector<JournaledFile*> files_;        // attached, open
  std::vector<std::unique_ptr<JournaledFile>> retired_;  // closed while in a transaction
  std::unique_ptr<File> journal_file_;
  std::string journal_path_;
  std::string journal_dir_;
  JournalWriter journal_;
  uint32_t next_id_ = 1;
  Status failure_;
};

// Looks for a journal left by an interrupted transaction in `dir` and, when
// one is there and no program holds it, rolls it back.  `*report` gets one
// line saying what was put back (empty when nothing was done).  A journal
// held by a running program is left alone.  Fails (changing nothing) when
// the journal is damaged or the files cannot be written.
Status RecoverFolder(FileSystem* fs, const std::string& dir, std::string* report);

// Rolls back the journal `journal` of folder `dir` (locked by the caller).
// A file is taken from `own` when it gives one (files this program holds
// open), else opened by its path.  `*report` as for RecoverFolder.
Status UndoJournal(FileSystem* fs, const std::string& dir, File* journal,
                   const std::function<File*(const std::string& path)>& own,
                   std::string* report);

// Reports a recovery in one line (see SetRecoveryNotice in
// runtime/api/tables.h).
void RecoveryNotice(const std::string& line);

}  // namespace rt::tables

#endif  // RUNTIME_TABLES_TRANSACTION_H_
