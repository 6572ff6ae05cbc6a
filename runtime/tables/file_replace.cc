// Replacing a file through a temporary one beside it.
#include "runtime/tables/file_replace.h"

#include <unistd.h>

#include <utility>

#include "runtime/tables/transaction.h"

namespace rt::tables {

FileReplacement::FileReplacement(FileSystem* fs, std::string target)
    : fs_(fs),
      target_(std::move(target)),
      temp_(target_ + "." + std::to_string(::getpid()) + ".tmp") {}

FileReplacement::~FileReplacement() {
  if (!renamed_) (void)fs_->Remove(temp_);
}

Status FileReplacement::Begin() {
  // A change a stopped program left half done in this folder is undone
  // first: undone later, it would write old blocks into the new file.
  std::string report;
  Status recovered = RecoverFolder(fs_, DirectoryOf(target_), &report);
  if (!recovered.ok()) return recovered;
  if (!report.empty()) RecoveryNotice(report);
  if (fs_->Exists(target_)) {
    OpenOptions options;
    options.lock = LockMode::kExclusive;
    Status s = fs_->Open(target_, options, &target_lock_);
    if (s.IsLocked()) {
      return Status::Locked(target_, "in use by another program or work area; close it there "
                                     "and try again");
    }
    if (!s.ok()) return s;
  }
  return fs_->Remove(temp_);
}

Status FileReplacement::Create(std::unique_ptr<File>* file) {
  OpenOptions options;
  options.create = true;
  options.truncate = true;
  options.lock = LockMode::kExclusive;
  return fs_->Open(temp_, options, file);
}

Status FileReplacement::Failure(const Status& cause) const {
  return Status::IOError(target_, "its new version could not be written (" + cause.message() +
                                      "); the file is left as it was");
}

Status FileReplacement::Prepare() {
  if (prepared_) return Status::OK();
  Status s;
  if (fs_->Exists(target_)) {
    s = fs_->CopyPermissions(target_, temp_);
    if (!s.ok()) return Failure(s);
  }
  // The writers have closed their handles; syncing any handle of the file
  // makes all of its written bytes durable.
  OpenOptions options;
  options.lock = LockMode::kNone;
  std::unique_ptr<File> file;
  s = fs_->Open(temp_, options, &file);
  if (s.ok()) s = file->Sync();
  if (!s.ok()) return Failure(s);
  prepared_ = true;
  return Status::OK();
}

Status FileReplacement::Commit() {
  Status s = Prepare();
  if (!s.ok()) return s;
  s = fs_->Rename(temp_, target_);
  if (!s.ok()) {
    return Status::IOError(target_, "its new version could not be put in place (" + s.message() +
                                        "); the file is left as it was");
  }
  renamed_ = true;
  target_lock_.reset();  // it locks the old file, which is gone now
  s = fs_->SyncDirectory(DirectoryOf(target_));
  if (!s.ok()) {
    return Status::IOError(target_, "replaced, but the folder could not be synced (" +
                                        s.message() + "); after a crash the old file may be back");
  }
  return Status::OK();
}

Status CommitReplacements(const std::vector<FileReplacement*>& replacements) {
  for (FileReplacement* r : replacements) {
    Status s = r->Prepare();
    if (!s.ok()) return s;
  }
  for (FileReplacement* r : replacements) {
    Status s = r->Commit();
    if (!s.ok()) return s;
  }
  return Status::OK();
}

}  // namespace rt::tables
