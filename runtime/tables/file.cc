// POSIX and in-memory files.
#include "runtime/tables/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace rt::tables {

// Routes through the virtual ReadAt, so disk and memory files behave alike: a read that stops at
// end of file comes back OK with a short count, and only here is that count turned into
// Corruption, with `what` naming the part that was cut short.
Status File::ReadExactly(uint64_t offset, void* buf, size_t n,
                         const char* what) {
  size_t got = 0;
  Status s = ReadAt(offset, buf, n, &got);
  if (!s.ok()) return s;
  if (got != n) {
    return Status::Corruption(name(), std::string(what) + " ends early (file truncated?)");
  }
  return Status::OK();
}

namespace {

// ENOENT is mapped to NotFound, so that OpenPosixFile reports a missing file as NotFound; every
// other errno becomes IOError carrying the operation name and the strerror text.
Status ErrnoStatus(const std::string& path, const char* op, int err) {
  std::string why = std::string(op) + " failed: " + std::strerror(err);
  if (err == ENOENT) return Status::NotFound(path, "no such file");
  return Status::IOError(path, why);
}

class PosixFile : public File {
 public:
  // The device and inode are recorded once, at open, for IsLinkedAt; if fstat fails they stay 0.
  PosixFile(std::string name, int fd, bool read_only)
      : name_(std::move(name)), fd_(fd), read_only_(read_only) {
    struct stat st;
    if (::fstat(fd_, &st) == 0) {
      dev_ = st.st_dev;
      ino_ = st.st_ino;
    }
  }
  ~PosixFile() override {
    if (map_ != nullptr) ::munmap(map_, map_length_);
    ::close(fd_);  // closing drops the OFD lock
  }

  // Any earlier mapping is dropped first, so at most one mapping exists. Zero length returns
  // nullptr without calling mmap. MAP_SHARED makes stores reach the file, and the protection
  // follows read_only_.
  char* Map(uint64_t length) override {
    if (map_ != nullptr) {
      ::munmap(map_, map_length_);
      map_ = nullptr;
      map_length_ = 0;
    }
    if (length == 0) return nullptr;
    void* p = ::mmap(nullptr, length, read_only_ ? PROT_READ : PROT_READ | PROT_WRITE,
                     MAP_SHARED, fd_, 0);
    if (p == MAP_FAILED) return nullptr;
    map_ = static_cast<char*>(p);
    map_length_ = length;
    return map_;
  }

  // pread may return fewer bytes than asked, so the loop keeps reading until n bytes are in. EINTR
  // retries. A return of 0 means end of file and ends the loop with OK and a short count; on an
  // error `*bytes_read` still reports what arrived.
  Status ReadAt(uint64_t offset, void* buf, size_t n,
                size_t* bytes_read) override {
    size_t done = 0;
    char* p = static_cast<char*>(buf);
    while (done < n) {
      ssize_t r = ::pread(fd_, p + done, n - done,
                          static_cast<off_t>(offset + done));
      if (r < 0) {
        if (errno == EINTR) continue;
        *bytes_read = done;
        return ErrnoStatus(name_, "read", errno);
      }
      if (r == 0) break;
      done += static_cast<size_t>(r);
    }
    *bytes_read = done;
    return Status::OK();
  }

  // Loops until all n bytes are written, retrying on EINTR; a pwrite past the end grows the file.
  Status WriteAt(uint64_t offset, const void* buf, size_t n) override {
    if (read_only_) {
      return Status::InvalidArgument(name_, "file is open read-only");
    }
    size_t done = 0;
    const char* p = static_cast<const char*>(buf);
    while (done < n) {
      ssize_t r = ::pwrite(fd_, p + done, n - done,
                           static_cast<off_t>(offset + done));
      if (r < 0) {
        if (errno == EINTR) continue;
        return ErrnoStatus(name_, "write", errno);
      }
      done += static_cast<size_t>(r);
    }
    return Status::OK();
  }

  Status Size(uint64_t* size) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return ErrnoStatus(name_, "stat", errno);
    *size = static_cast<uint64_t>(st.st_size);
    return Status::OK();
  }

  Status Truncate(uint64_t size) override {
    if (read_only_) {
      return Status::InvalidArgument(name_, "file is open read-only");
    }
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
      return ErrnoStatus(name_, "truncate", errno);
    }
    return Status::OK();
  }

  // The mapping is flushed first, so stores made through Map() reach the file before fdatasync
  // makes the file's data durable. A read-only file has nothing to flush and returns OK.
  Status Sync() override {
    if (read_only_) return Status::OK();
    if (map_ != nullptr && ::msync(map_, map_length_, MS_SYNC) != 0) {
      return ErrnoStatus(name_, "sync", errno);
    }
    if (::fdatasync(fd_) != 0) return ErrnoStatus(name_, "sync", errno);
    return Status::OK();
  }

  // SYNC_FILE_RANGE_WRITE starts writeback of the range without waiting. The result is discarded
  // because this is only a hint.
  void StartWriteback(uint64_t offset, uint64_t n) override {
    if (!read_only_) (void)::sync_file_range(fd_, static_cast<off_t>(offset), static_cast<off_t>(n),
                                             SYNC_FILE_RANGE_WRITE);
  }

  const std::string& name() const override { return name_; }
  bool read_only() const override { return read_only_; }

  // Compares the device and inode of whatever `path` names now with those recorded at open. A file
  // created in place of a removed one has a different inode and yields false.
  bool IsLinkedAt(const std::string& path) const override {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_;
  }

  // flock() locks are separate from the record locks taken at open, so a
  // program holding a table shared can still take this one.
  Status HoldWriteLock(int wait_ms) override {
    // Returns at once if this File already holds the lock. Otherwise it polls a non-blocking flock
    // every 2 ms until the deadline, so a wait_ms of 30000 allows roughly 15000 tries.
    if (write_locked_) return Status::OK();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    for (;;) {
      if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        write_locked_ = true;
        return Status::OK();
      }
      // Only EWOULDBLOCK (held elsewhere) and EINTR lead to another try; any other error fails at
      // once.
      if (errno != EWOULDBLOCK && errno != EINTR) return ErrnoStatus(name_, "lock", errno);
      if (std::chrono::steady_clock::now() >= deadline) {
        return Status::Locked(name_, "another program is writing it; try again when it has finished");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  void ReleaseWriteLock() override {
    if (!write_locked_) return;
    ::flock(fd_, LOCK_UN);
    write_locked_ = false;
  }

 private:
  std::string name_;
  int fd_;
  bool read_only_;
  bool write_locked_ = false;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  char* map_ = nullptr;
  size_t map_length_ = 0;
};

// Open-file-description locks conflict between two opens of the same file
// even inside one process, and are dropped when the descriptor closes.
Status LockWholeFile(int fd, const std::string& path, LockMode mode) {
  // kNone takes no lock at all, so such an opener neither blocks nor is blocked.
  if (mode == LockMode::kNone) return Status::OK();
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = mode == LockMode::kShared ? F_RDLCK : F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;  // the whole file, however long it grows
  // F_OFD_SETLK does not wait: a conflicting lock fails at once with EAGAIN or EACCES.
  if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return Status::OK();
  int err = errno;
  // The message depends on which side is held: a shared request fails only against an exclusive
  // holder, and an exclusive request fails against any holder.
  if (err == EAGAIN || err == EACCES) {
    return Status::Locked(
        path, mode == LockMode::kShared
                  ? "open exclusively in another program or work area; close it there and retry"
                  : "open in another program or work area; close it there, or open it shared");
  }
  return ErrnoStatus(path, "lock", err);
}

}  // namespace

Status OpenPosixFile(const std::string& path, const OpenOptions& options,
                     std::unique_ptr<File>* file) {
  // Refused before anything touches the disk, so a bad combination of options leaves no file
  // created.
  if (options.read_only && (options.create || options.truncate)) {
    return Status::InvalidArgument(path, "cannot create or empty a read-only file");
  }
  int flags = O_CLOEXEC | (options.read_only ? O_RDONLY : O_RDWR);
  if (options.create) flags |= O_CREAT;
  // Truncation waits until the lock is held, so a file another program has
  // open is never emptied under it.
  int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) return ErrnoStatus(path, "open", errno);
  struct stat st;
  // A directory can be opened read-only, so it is caught here instead of failing later at the
  // first read.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return Status::InvalidArgument(path, "is a directory");
  }
  LockMode lock = options.lock;
  // A read-only descriptor cannot hold a write lock; read-only openers
  // still keep writers out with a shared lock.
  if (options.read_only && lock == LockMode::kExclusive) lock = LockMode::kShared;
  Status s = LockWholeFile(fd, path, lock);
  if (!s.ok()) {
    ::close(fd);
    return s;
  }
  // Truncation happens only after the lock succeeded. If it fails, the descriptor is closed, which
  // also drops the lock just taken.
  if (options.truncate && ::ftruncate(fd, 0) != 0) {
    Status t = ErrnoStatus(path, "truncate", errno);
    ::close(fd);
    return t;
  }
  *file = std::make_unique<PosixFile>(path, fd, options.read_only);
  return Status::OK();
}

namespace {

class DiskFileSystem : public FileSystem {
 public:
  // File 0 is synced on the calling thread and the others each on a thread of their own. Results
  // are stored by index, and every thread is joined before the loop, so the first failure in
  // `files` order is returned.
  Status SyncFiles(const std::vector<File*>& files) override {
    // With fewer than two files there is nothing to overlap, so the sequential default is used.
    if (files.size() < 2) return FileSystem::SyncFiles(files);
    std::vector<Status> results(files.size());
    std::vector<std::thread> threads;
    threads.reserve(files.size() - 1);
    for (size_t i = 1; i < files.size(); ++i) {
      threads.emplace_back([&results, &files, i] { results[i] = files[i]->Sync(); });
    }
    results[0] = files[0]->Sync();
    for (std::thread& t : threads) t.join();
    for (const Status& s : results) {
      if (!s.ok()) return s;
    }
    return Status::OK();
  }
  Status Open(const std::string& path, const OpenOptions& options,
              std::unique_ptr<File>* file) override {
    return OpenPosixFile(path, options, file);
  }
  bool Exists(const std::string& path) override {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
  }
  Status Remove(const std::string& path) override {
    // ENOENT is tolerated so that removing a missing file succeeds, as FileSystem::Remove
    // promises.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return ErrnoStatus(path, "remove", errno);
    return Status::OK();
  }
  Status Rename(const std::string& from, const std::string& to) override {
    // A failure is reported against `to`, the name the caller is replacing.
    if (::rename(from.c_str(), to.c_str()) != 0) return ErrnoStatus(to, "rename", errno);
    return Status::OK();
  }
  Status CopyPermissions(const std::string& from, const std::string& to) override {
    struct stat st;
    if (::stat(from.c_str(), &st) != 0) return ErrnoStatus(from, "stat", errno);
    // The 07777 mask keeps the permission bits and the setuid, setgid and sticky bits, and drops
    // the file-type bits of st_mode.
    if (::chmod(to.c_str(), st.st_mode & 07777) != 0) return ErrnoStatus(to, "chmod", errno);
    return Status::OK();
  }
  Status SyncDirectory(const std::string& dir) override {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder is synced through a read-only descriptor of its own. errno is saved before close,
    // which may change it.
    if (fd < 0) return ErrnoStatus(dir, "open folder", errno);
    int rc = ::fsync(fd);
    int err = errno;
    ::close(fd);
    // Some file systems cannot sync a folder; their renames are durable anyway.
    if (rc != 0 && err != EINVAL && err != EBADF) return ErrnoStatus(dir, "sync folder", err);
    return Status::OK();
  }
};

}  // namespace

Status FileSystem::SyncFiles(const std::vector<File*>& files) {
  for (File* f : files) {
    Status s = f->Sync();
    if (!s.ok()) return s;
  }
  return Status::OK();
}

FileSystem* PosixFileSystem() {
  // A function-local static is created once, thread-safely, on first call and is never deleted.
  static FileSystem* fs = new DiskFileSystem();
  return fs;
}

// Examples: "data/t.dbf" gives "data", "t.dbf" gives ".", "/t.dbf" gives "/".
std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A null `data` gets a fresh empty buffer; otherwise the caller's buffer is shared, so writes stay
// visible through it.
MemoryFile::MemoryFile(std::string name, std::shared_ptr<std::string> data,
                       bool read_only)
    : name_(std::move(name)),
      data_(data ? std::move(data) : std::make_shared<std::string>()),
      read_only_(read_only) {}

// An offset at or past the end reads 0 bytes with OK. With size 10, offset 8 and n 5, avail is 2
// and 2 bytes are copied.
Status MemoryFile::ReadAt(uint64_t offset, void* buf, size_t n,
                          size_t* bytes_read) {
  *bytes_read = 0;
  if (offset >= data_->size()) return Status::OK();
  size_t avail = data_->size() - static_cast<size_t>(offset);
  size_t k = n < avail ? n : avail;
  std::memcpy(buf, data_->data() + offset, k);
  *bytes_read = k;
  return Status::OK();
}

// The read-only check comes before fail_writes_. A write past the end fills the gap with zero
// bytes: size 4, offset 6 and n 2 resize to 8, leaving bytes 4 and 5 as '\0'.
Status MemoryFile::WriteAt(uint64_t offset, const void* buf, size_t n) {
  if (read_only_) return Status::InvalidArgument(name_, "file is open read-only");
  if (fail_writes_) return Status::IOError(name_, "write failed: no space left on device");
  if (offset + n > data_->size()) data_->resize(static_cast<size_t>(offset + n), '\0');
  std::memcpy(data_->data() + offset, buf, n);
  return Status::OK();
}

Status MemoryFile::Size(uint64_t* size) {
  *size = data_->size();
  return Status::OK();
}

// Truncate can also grow the buffer, and the new bytes are zero.
Status MemoryFile::Truncate(uint64_t size) {
  if (read_only_) return Status::InvalidArgument(name_, "file is open read-only");
  if (fail_writes_) return Status::IOError(name_, "truncate failed: no space left on device");
  data_->resize(static_cast<size_t>(size), '\0');
  return Status::OK();
}

// Only successful syncs are counted, so a test can check how many syncs a caller made.
Status MemoryFile::Sync() {
  if (fail_writes_) return Status::IOError(name_, "sync failed: input/output error");
  ++sync_count_;
  return Status::OK();
}

}  // namespace rt::tables
