// A file system in memory that can fail or "crash" at any write point, for
// testing what the table engine and its transactions leave behind.
//
// Every file has the bytes a reader sees now and the bytes that are
// durable (what survived the last sync).  Creating and removing a file is
// durable only after its folder is synced.  Each WriteAt, Truncate, Sync,
// Remove, Rename and SyncDirectory is one numbered write point:
//  - fail_at(n): point n fails with an I/O error (a full disk); the rest go on.
//  - crash_at(n): point n and every later one fail, as if the machine had
//    stopped; Crash() then throws away everything not durable, the way a
//    power loss does, and drops every lock (the program is gone).
#ifndef TESTS_TESTING_FAULT_FILE_SYSTEM_H_
#define TESTS_TESTING_FAULT_FILE_SYSTEM_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "runtime/tables/file.h"

namespace rt::tables::testing {

class FaultFileSystem : public FileSystem {
 public:
  struct Node {
    std::string bytes;        // what readers see
    std::string durable;      // what a crash leaves
    bool durable_exists = false;
    int exclusive_locks = 0;
    int shared_locks = 0;
  };

  Status Open(const std::string& path, const OpenOptions& options,
              std::unique_ptr<File>* file) override;
  bool Exists(const std::string& path) override;
  Status Remove(const std::string& path) override;
  Status Rename(const std::string& from, const std::string& to) override;
  Status SyncDirectory(const std::string& dir) override;

  // A file that is there and durable, with these bytes.
  void Put(const std::string& path, const std::string& bytes);
  // The bytes a reader sees now ("" when the file is missing).
  std::string Get(const std::string& path) const;
  // Every file that exists, with its bytes.
  std::map<std::string, std::string> Snapshot() const;

  void fail_at(int64_t point) { fail_at_ = point; }
  void crash_at(int64_t point) { crash_at_ = point; }
  // Write points so far.
  int64_t points() const { return points_; }
  bool crashed() const { return crashed_; }
  // Keeps only what was durable, releases every lock and lets writes work
  // again (the next program starts).
  void Crash();

  // Counts a write point; fails it when asked to.
  Status Point(const std::string& name, const char* op);
  Node* Find(const std::string& path) const;

 private:
  std::map<std::string, std::shared_ptr<Node>> files_;
  // Files removed while their removal is not yet durable.
  std::map<std::string, std::shared_ptr<Node>> removed_;
  int64_t points_ = 0;
  int64_t fail_at_ = -1;
  int64_t crash_at_ = -1;
  bool crashed_ = false;
  uint64_t generation_ = 0;  // bumped by Crash(): files of the old program are dead
  friend class FaultFile;
};

}  // namespace rt::tables::testing

#endif  // TESTS_TESTING_FAULT_FILE_SYSTEM_H_
