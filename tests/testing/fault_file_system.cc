/*
 * Keeps each file as a shared Node in a path map, and every FaultFile holds its Node, so writes
 * through an open file change the same bytes that Get and Snapshot read. Each changing call goes
 * through Point, which numbers it and fails it on request. Sync copies bytes to durable,
 * SyncDirectory makes names under a folder durable, and Crash rebuilds the map from that state
 * with fresh nodes.
 */
#include "tests/testing/fault_file_system.h"

#include <cstring>

namespace rt::tables::testing {

// One open file.  Its node stays alive while it is open, even after the
// name is removed, as on a real disk.
class FaultFile : public File {
 public:
  FaultFile(FaultFileSystem* fs, std::string name, std::shared_ptr<FaultFileSystem::Node> node,
            bool read_only, LockMode lock)
      : fs_(fs), name_(std::move(name)), node_(std::move(node)), read_only_(read_only),
        lock_(lock), generation_(fs->generation_) {}
  ~FaultFile() override {
    if (fs_->generation_ != generation_) return;  // locks went with the crash
    if (lock_ == LockMode::kExclusive) --node_->exclusive_locks;
    if (lock_ == LockMode::kShared) --node_->shared_locks;
  }

  // Reads the current bytes and counts no write point. A read that runs over the end is cut short:
  // with 10 bytes, offset 8 and n 5, *got is 2.
  Status ReadAt(uint64_t offset, void* buf, size_t n, size_t* got) override {
    *got = 0;
    const std::string& b = node_->bytes;
    if (offset >= b.size()) return Status::OK();
    *got = std::min<size_t>(n, b.size() - offset);
    std::memcpy(buf, b.data() + offset, *got);
    return Status::OK();
  }
  // The read-only check comes before Point, so a refused write uses no point number. A gap past
  // the end is filled with NULs: 2 bytes written at offset 6 into a 4-byte file leave 8 bytes.
  Status WriteAt(uint64_t offset, const void* buf, size_t n) override {
    if (read_only_) return Status::InvalidArgument(name_, "file is open read-only");
    Status s = fs_->Point(name_, "write");
    if (!s.ok()) return s;
    std::string& b = node_->bytes;
    if (offset + n > b.size()) b.resize(offset + n, '\0');
    std::memcpy(b.data() + offset, buf, n);
    return Status::OK();
  }
  Status Size(uint64_t* size) override {
    *size = node_->bytes.size();
    return Status::OK();
  }
  Status Truncate(uint64_t size) override {
    Status s = fs_->Point(name_, "truncate");
    if (!s.ok()) return s;
    node_->bytes.resize(size, '\0');
    return Status::OK();
  }
  // A read-only Sync counts no point. Sync makes the contents durable but not the name, so a new
  // file still needs SyncDirectory to survive Crash.
  Status Sync() override {
    if (read_only_) return Status::OK();
    Status s = fs_->Point(name_, "sync");
    if (!s.ok()) return s;
    node_->durable = node_->bytes;
    return Status::OK();
  }
  const std::string& name() const override { return name_; }
  bool read_only() const override { return read_only_; }
  bool IsLinkedAt(const std::string& path) const override { return fs_->Find(path) == node_.get(); }

 private:
  FaultFileSystem* fs_;
  std::string name_;
  std::shared_ptr<FaultFileSystem::Node> node_;
  bool read_only_;
  LockMode lock_;
  uint64_t generation_;
};

// Points are numbered from 0, and the counter moves on even when a point fails. With crash_at(3),
// points 0 to 2 succeed and every point from 3 on fails; fail_at(5) fails point 5 alone.
Status FaultFileSystem::Point(const std::string& name, const char* op) {
  const int64_t point = points_++;
  if (crashed_ || point == crash_at_) {
    crashed_ = true;
    return Status::IOError(name, std::string(op) + " failed: the machine stopped");
  }
  if (point == fail_at_) {
    return Status::IOError(name, std::string(op) + " failed: No space left on device");
  }
  return Status::OK();
}

FaultFileSystem::Node* FaultFileSystem::Find(const std::string& path) const {
  auto it = files_.find(path);
  return it == files_.end() ? nullptr : it->second.get();
}

// Counts no point, even when it creates or truncates a file. Exclusive needs the node to hold no
// lock at all, shared needs it to hold no exclusive lock, and kNone is not counted. Truncation
// comes after the lock check, so a refused open keeps the bytes.
Status FaultFileSystem::Open(const std::string& path, const OpenOptions& options,
                             std::unique_ptr<File>* file) {
  auto it = files_.find(path);
  if (it == files_.end()) {
    if (!options.create) return Status::NotFound(path, "no such file");
    // A new name lasts only once its folder is synced.
    it = files_.emplace(path, std::make_shared<Node>()).first;
  }
  Node& node = *it->second;
  LockMode lock = options.lock;
  if (options.read_only && lock == LockMode::kExclusive) lock = LockMode::kShared;
  if ((lock == LockMode::kExclusive && (node.exclusive_locks > 0 || node.shared_locks > 0)) ||
      (lock == LockMode::kShared && node.exclusive_locks > 0)) {
    return Status::Locked(path, "open in another program");
  }
  if (lock == LockMode::kExclusive) ++node.exclusive_locks;
  if (lock == LockMode::kShared) ++node.shared_locks;
  if (options.truncate) node.bytes.clear();
  *file = std::make_unique<FaultFile>(this, path, it->second, options.read_only, lock);
  return Status::OK();
}

bool FaultFileSystem::Exists(const std::string& path) { return files_.count(path) != 0; }

// Only a node whose name was durable goes to removed_ for Crash to bring back; a name that was
// never synced simply vanishes.
Status FaultFileSystem::Remove(const std::string& path) {
  Status s = Point(path, "remove");
  if (!s.ok()) return s;
  auto it = files_.find(path);
  if (it == files_.end()) return Status::OK();
  if (it->second->durable_exists) removed_[path] = it->second;
  files_.erase(it);
  return Status::OK();
}

Status FaultFileSystem::Rename(const std::string& from, const std::string& to) {
  Status s = Point(to, "rename");
  if (!s.ok()) return s;
  auto it = files_.find(from);
  if (it == files_.end()) return Status::NotFound(from, "no such file");
  // Taken as durable at once: the crash model does not cover renames.
  files_[to] = it->second;
  files_.erase(it);
  return Status::OK();
}

// Matching on dir plus a slash keeps "data" from matching "data2/x", while files in subfolders of
// dir do match. Pending removals under dir become final.
Status FaultFileSystem::SyncDirectory(const std::string& dir) {
  Status s = Point(dir, "sync folder");
  if (!s.ok()) return s;
  const std::string prefix = dir + "/";
  for (auto& [path, node] : files_) {
    if (path.compare(0, prefix.size(), prefix) == 0) node->durable_exists = true;
  }
  for (auto it = removed_.begin(); it != removed_.end();) {
    it = it->first.compare(0, prefix.size(), prefix) == 0 ? removed_.erase(it) : std::next(it);
  }
  return Status::OK();
}

void FaultFileSystem::Put(const std::string& path, const std::string& bytes) {
  auto node = std::make_shared<Node>();
  node->bytes = node->durable = bytes;
  node->durable_exists = true;
  files_[path] = node;
}

std::string FaultFileSystem::Get(const std::string& path) const {
  const Node* node = Find(path);
  return node == nullptr ? std::string() : node->bytes;
}

std::map<std::string, std::string> FaultFileSystem::Snapshot() const {
  std::map<std::string, std::string> out;
  for (const auto& [path, node] : files_) out[path] = node->bytes;
  return out;
}

// A path in removed_ comes back as the removed node, even over a file now at that name. Each
// survivor holds only its last synced bytes, so a durable name that was never synced comes back
// empty. points_ is not reset.
void FaultFileSystem::Crash() {
  std::map<std::string, std::shared_ptr<Node>> survivors;
  for (auto& [path, node] : files_) {
    if (node->durable_exists) survivors[path] = node;
  }
  for (auto& [path, node] : removed_) survivors[path] = node;
  removed_.clear();
  // Every survivor gets a fresh node: the dead program's open files keep
  // the old ones, and their locks are gone with it.
  files_.clear();
  for (auto& [path, node] : survivors) {
    auto fresh = std::make_shared<Node>();
    fresh->bytes = fresh->durable = node->durable;
    fresh->durable_exists = true;
    files_[path] = fresh;
  }
  ++generation_;
  crashed_ = false;
  crash_at_ = -1;
  fail_at_ = -1;
}

}  // namespace rt::tables::testing
