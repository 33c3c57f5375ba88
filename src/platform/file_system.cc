#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace platform {

namespace {

/// Runs a call that returns -1 with errno on failure, again while EINTR.
template <typename Call>
auto RetryIntr(Call call) {
  for (;;) {
    auto r = call();
    if (r != -1 || errno != EINTR) return r;
  }
}

EntryType TypeOfMode(mode_t mode) {
  if (S_ISREG(mode)) return EntryType::kRegular;
  if (S_ISDIR(mode)) return EntryType::kDirectory;
  return EntryType::kOther;
}

EntryType TypeOfDirent(unsigned char t) {
  switch (t) {
    case DT_REG: return EntryType::kRegular;
    case DT_DIR: return EntryType::kDirectory;
    case DT_LNK: return EntryType::kSymlink;
    case DT_UNKNOWN: return EntryType::kUnknown;
    default: return EntryType::kOther;
  }
}

class PosixDirStream final : public DirStream {
 public:
  explicit PosixDirStream(DIR* dir) : dir_(dir) {}
  ~PosixDirStream() override { closedir(dir_); }
  PosixDirStream(const PosixDirStream&) = delete;
  PosixDirStream& operator=(const PosixDirStream&) = delete;

  int Next(DirEntry* entry, bool* end) override {
    for (;;) {
      errno = 0;
      const dirent* d = readdir(dir_);
      if (d == nullptr) {
        *end = errno == 0;
        return errno;
      }
      const char* n = d->d_name;
      if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
      entry->name = n;
      entry->type = TypeOfDirent(d->d_type);
      *end = false;
      return 0;
    }
  }

 private:
  DIR* dir_;
};

class PosixFileSystem final : public FileSystem {
 public:
  int Open(const std::string& path, int flags, unsigned mode, int* fd) override {
    const int r = RetryIntr([&] { return ::open(path.c_str(), flags | O_CLOEXEC, mode); });
    if (r < 0) return errno;
    *fd = r;
    return 0;
  }

  int Read(int fd, void* buf, std::size_t count, std::size_t* done) override {
    const ssize_t r = RetryIntr([&] { return ::read(fd, buf, count); });
    if (r < 0) return errno;
    *done = static_cast<std::size_t>(r);
    return 0;
  }

  int Write(int fd, const void* buf, std::size_t count, std::size_t* done) override {
    const ssize_t r = RetryIntr([&] { return ::write(fd, buf, count); });
    if (r < 0) return errno;
    *done = static_cast<std::size_t>(r);
    return 0;
  }

  int Seek(int fd, std::int64_t offset, int whence, std::int64_t* pos) override {
    const off_t r = ::lseek(fd, static_cast<off_t>(offset), whence);
    if (r < 0) return errno;
    if (pos != nullptr) *pos = r;
    return 0;
  }

  int Sync(int fd) override { return RetryIntr([&] { return ::fsync(fd); }) < 0 ? errno : 0; }

  // close(2) is not retried: on Linux the descriptor is gone even after EINTR.
  int Close(int fd) override {
    if (::close(fd) < 0 && errno != EINTR) return errno;
    return 0;
  }

  int Stat(const std::string& path, FileStat* st) override {
    struct stat s {};
    if (RetryIntr([&] { return ::stat(path.c_str(), &s); }) < 0) return errno;
    st->type = TypeOfMode(s.st_mode);
    st->ownerWritable = (s.st_mode & S_IWUSR) != 0;
    st->size = s.st_size;
    return 0;
  }

  int OpenDir(const std::string& path, std::unique_ptr<DirStream>* dir) override {
    DIR* d = nullptr;
    for (;;) {
      d = ::opendir(path.c_str());
      if (d != nullptr || errno != EINTR) break;
    }
    if (d == nullptr) return errno;
    *dir = std::make_unique<PosixDirStream>(d);
    return 0;
  }

  int Unlink(const std::string& path) override {
    return RetryIntr([&] { return ::unlink(path.c_str()); }) < 0 ? errno : 0;
  }

  int Rename(const std::string& from, const std::string& to) override {
    return RetryIntr([&] { return ::rename(from.c_str(), to.c_str()); }) < 0 ? errno : 0;
  }

  int Link(const std::string& from, const std::string& to) override {
    return RetryIntr([&] { return ::link(from.c_str(), to.c_str()); }) < 0 ? errno : 0;
  }

  int SyncDir(const std::string& path) override {
    int fd = -1;
    int err = Open(path, O_RDONLY | O_DIRECTORY, 0, &fd);
    if (err != 0) return err;
    err = Sync(fd);
    const int closeErr = Close(fd);
    return err != 0 ? err : closeErr;
  }
};

std::atomic<FileSystem*> installed{nullptr};

}  // namespace

FileSystem& RealFileSystem() {
  static PosixFileSystem real;
  return real;
}

FileSystem& Files() {
  FileSystem* fs = installed.load(std::memory_order_acquire);
  return fs != nullptr ? *fs : RealFileSystem();
}

FileSystem* InstallFileSystem(FileSystem* fs) {
  FileSystem* before = installed.exchange(fs, std::memory_order_acq_rel);
  return before != nullptr ? before : &RealFileSystem();
}

}  // namespace platform
