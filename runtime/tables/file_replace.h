// Replacing a whole file safely: the new contents go into a temporary file
// beside the old one, which is renamed over it only once it is complete and
// durable.  Whatever stops the work before that (a full disk, a failed write
// or sync, an error in the caller) leaves the old file exactly as it was,
// and the temporary file is removed.
//
// Use:
//   FileReplacement r(PosixFileSystem(), "data/MOR01.CDX");
//   Status s = r.Begin();             // the old file must not be in use
//   ... write the new file at r.temp_path() (Create() opens it) ...
//   ... close every handle on it ...
//   if (s.ok()) s = r.Commit();       // sync, rename, sync the folder
//   // without a successful Commit the destructor removes the temporary file
//
// Single-threaded, like the rest of the table engine.
#ifndef RUNTIME_TABLES_FILE_REPLACE_H_
#define RUNTIME_TABLES_FILE_REPLACE_H_

#include <memory>
#include <string>
#include <vector>

#include "runtime/tables/file.h"
#include "runtime/tables/status.h"

namespace rt::tables {

class FileReplacement {
 public:
  // Names the temporary file "<target>.<process id>.tmp": same folder (so
  // the rename stays on one file system), and an extension no table or
  // bag has.  Nothing on disk changes yet.
  FileReplacement(FileSystem* fs, std::string target);
  // Removes the temporary file unless Commit() renamed it.
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  const std::string& target() const { return target_; }
  const std::string& temp_path() const { return temp_; }

  // When the target exists, takes an exclusive lock on it, held until this
  // object is destroyed, so that nobody uses the file while it is being
  // replaced (fails with Locked when another program or work area has it
  // open).  Then removes a file a stopped run left under the temporary
  // name.  Call before writing the temporary file.
  Status Begin();

  // Creates the temporary file, empty, and opens it for writing with an
  // exclusive lock.  Callers that let other code create the file by
  // temp_path() need not call it.
  Status Create(std::unique_ptr<File>* file);

  // The error to report when writing the new file failed with `cause`
  // (which names the temporary file): it names the target, the fault, and
  // that the target is left as it was.
  Status Failure(const Status& cause) const;

  // Readies the temporary file to take the target's place: gives it the
  // target's permissions (when the target exists) and makes its bytes
  // durable.  REQUIRES: every handle that wrote it has been closed (or has
  // written everything it buffers).
  Status Prepare();

  // Prepare() unless done, then renames the temporary file over the target
  // and makes the rename durable.  On failure before the rename the target
  // is untouched.
  Status Commit();

 private:
  FileSystem* fs_;
  std::string target_;
  std::string temp_;
  std::unique_ptr<File> target_lock_;
  bool prepared_ = false;
  bool renamed_ = false;
};

// Replaces several files as one piece of work: every temporary file is
// prepared (made durable) first, and only then is each renamed into place,
// so that a failure while preparing leaves every target as it was.  (The renames
// themselves follow one another; a rename that fails after others succeeded
// is reported naming its file.)
Status CommitReplacements(const std::vector<FileReplacement*>& replacements);

}  // namespace rt::tables

#endif  // RUNTIME_TABLES_FILE_REPLACE_H_
