#include "common/power_cut_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace test_common {

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::int64_t ModifiedNs(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

std::string FdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace

PowerCutFileSystem::PowerCutFileSystem(std::vector<fs::path> dirs, fs::path shadow,
                                       platform::FileSystem& inner)
    : InstalledFileSystem(inner), dirs_(std::move(dirs)), shadow_(std::move(shadow)) {
  fs::create_directory(shadow_);
  names_.resize(dirs_.size());
  for (std::size_t i = 0; i < dirs_.size(); ++i) {
    struct stat st {};
    if (::stat(dirs_[i].c_str(), &st) != 0) std::abort();
    dirInodes_.push_back(st.st_ino);
    SyncEntries(i);
    for (auto& [name, inode] : names_[i]) Keep(inode, (dirs_[i] / name).string(), true);
  }
  Record("");
}

int PowerCutFileSystem::WatchedIndex(int fd) const {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) return -1;
  for (std::size_t i = 0; i < dirInodes_.size(); ++i)
    if (dirInodes_[i] == st.st_ino) return static_cast<int>(i);
  return -1;
}

std::string PowerCutFileSystem::CurrentBytes(int fd) const { return ReadAll(FdPath(fd)); }

std::map<std::string, std::uint64_t> PowerCutFileSystem::CurrentEntries(std::size_t i) const {
  std::map<std::string, std::uint64_t> out;
  for (const auto& e : fs::directory_iterator(dirs_[i])) {
    struct stat st {};
    if (::lstat(e.path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
      out[e.path().filename().string()] = st.st_ino;
  }
  return out;
}

void PowerCutFileSystem::Keep(std::uint64_t inode, const std::string& source, bool synced) {
  const fs::path kept = shadow_ / std::to_string(inode);
  std::error_code ec;
  if (!fs::exists(kept, ec)) {
    // A link through /proc also keeps a file that has no name (O_TMPFILE).
    if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, kept.c_str(), AT_SYMLINK_FOLLOW) != 0) return;
  }
  if (!synced) return;
  struct stat st {};
  if (::stat(source.c_str(), &st) != 0) return;
  bytes_[inode] = {inode, ReadAll(source), ModifiedNs(st)};
}

void PowerCutFileSystem::SyncEntries(std::size_t i) {
  names_[i] = CurrentEntries(i);
  // A name that lasts keeps its file alive for the cut, synced or not.
  for (auto& [name, inode] : names_[i]) Keep(inode, (dirs_[i] / name).string(), false);
}

void PowerCutFileSystem::Record(const std::string& what) {
  DurableState s;
  s.afterCall = calls_;
  s.sync = what;
  for (std::size_t i = 0; i < dirs_.size(); ++i) {
    DirState d;
    for (auto& [name, inode] : names_[i]) {
      auto it = bytes_.find(inode);
      // Never synced: the name lasts, the bytes do not.
      d[name] = it != bytes_.end() ? it->second : FileState{inode, "", 0};
    }
    s.dirs.push_back(std::move(d));
  }
  states_.push_back(std::move(s));
}

void PowerCutFileSystem::CutTo(const DurableState& s) const {
  for (std::size_t i = 0; i < dirs_.size(); ++i) {
    const DirState& want = s.dirs[i];
    for (auto& [name, inode] : CurrentEntries(i)) {
      auto it = want.find(name);
      if (it == want.end() || it->second.inode != inode) fs::remove(dirs_[i] / name);
    }
    for (auto& [name, f] : want) {
      const fs::path kept = shadow_ / std::to_string(f.inode);
      const fs::path at = dirs_[i] / name;
      std::error_code ec;
      if (!fs::exists(at, ec) && ::link(kept.c_str(), at.c_str()) != 0) std::abort();
      std::ofstream(at, std::ios::binary | std::ios::trunc).write(f.bytes.data(),
                                                                   static_cast<std::streamsize>(f.bytes.size()));
      if (f.modifiedNs != 0) {
        const timespec times[2] = {{0, UTIME_OMIT},
                                   {static_cast<time_t>(f.modifiedNs / 1000000000), static_cast<long>(f.modifiedNs % 1000000000)}};
        ::utimensat(AT_FDCWD, at.c_str(), times, 0);
      }
    }
  }
}

int PowerCutFileSystem::Open(int d, const std::string& p, int f, unsigned m, int* fd) {
  Count();
  const int err = inner_.Open(d, p, f, m, fd);
  if (err != 0) return err;
  struct stat st {};
  if (::fstat(*fd, &st) == 0 && S_ISREG(st.st_mode)) {
    open_[*fd] = st.st_ino;
    // A new file has no lasting bytes yet, whatever its inode held before.
    if ((f & O_TMPFILE) == O_TMPFILE || (f & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL))
      bytes_.erase(st.st_ino);
  }
  return 0;
}

int PowerCutFileSystem::Sync(int fd) {
  Count();
  const int err = inner_.Sync(fd);
  if (err != 0) return err;  // a failed sync makes nothing last
  if (const int i = WatchedIndex(fd); i >= 0) {
    SyncEntries(static_cast<std::size_t>(i));
    Record("fsync of " + dirs_[static_cast<std::size_t>(i)].filename().string());
    return 0;
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    Keep(st.st_ino, FdPath(fd), true);
    Record("fsync of a file");
  }
  return 0;
}

int PowerCutFileSystem::SyncFileSystem(int fd) {
  Count();
  const int err = inner_.SyncFileSystem(fd);
  if (err != 0) return err;
  for (auto& [open, inode] : open_) Keep(inode, FdPath(open), true);
  for (std::size_t i = 0; i < dirs_.size(); ++i) {
    SyncEntries(i);
    for (auto& [name, inode] : names_[i]) Keep(inode, (dirs_[i] / name).string(), true);
  }
  Record("syncfs");
  return 0;
}

int PowerCutFileSystem::Close(int fd) {
  Count();
  open_.erase(fd);
  return inner_.Close(fd);
}

int PowerCutFileSystem::Read(int fd, void* b, std::size_t c, std::size_t* n) { Count(); return inner_.Read(fd, b, c, n); }
int PowerCutFileSystem::Write(int fd, const void* b, std::size_t c, std::size_t* n) { Count(); return inner_.Write(fd, b, c, n); }
// A write at an offset, as a write: its bytes last only from the file's next sync.
int PowerCutFileSystem::ReadAt(int fd, void* b, std::size_t c, std::int64_t o, std::size_t* n) { Count(); return inner_.ReadAt(fd, b, c, o, n); }
int PowerCutFileSystem::WriteAt(int fd, const void* b, std::size_t c, std::int64_t o, std::size_t* n) { Count(); return inner_.WriteAt(fd, b, c, o, n); }
int PowerCutFileSystem::Seek(int fd, std::int64_t o, int w, std::int64_t* p) { Count(); return inner_.Seek(fd, o, w, p); }
int PowerCutFileSystem::Stat(int d, const std::string& p, bool f, platform::FileStat* st) { Count(); return inner_.Stat(d, p, f, st); }
int PowerCutFileSystem::StatOpen(int fd, platform::FileStat* st) { Count(); return inner_.StatOpen(fd, st); }
int PowerCutFileSystem::OpenDir(int d, const std::string& p, std::unique_ptr<platform::DirStream>* s) { Count(); return inner_.OpenDir(d, p, s); }
int PowerCutFileSystem::Unlink(int d, const std::string& p) { Count(); return inner_.Unlink(d, p); }
int PowerCutFileSystem::Rename(int d, const std::string& a, const std::string& b) { Count(); return inner_.Rename(d, a, b); }
int PowerCutFileSystem::RenameNoReplace(int d, const std::string& a, const std::string& b) { Count(); return inner_.RenameNoReplace(d, a, b); }
int PowerCutFileSystem::Link(int d, const std::string& a, const std::string& b) { Count(); return inner_.Link(d, a, b); }
int PowerCutFileSystem::LinkOpen(int fd, int d, const std::string& to) { Count(); return inner_.LinkOpen(fd, d, to); }
int PowerCutFileSystem::Truncate(int fd, std::int64_t size) { Count(); return inner_.Truncate(fd, size); }
int PowerCutFileSystem::Lease(int fd, bool take) { Count(); return inner_.Lease(fd, take); }
int PowerCutFileSystem::Lock(int fd, LockRequest r) { Count(); return inner_.Lock(fd, r); }
int PowerCutFileSystem::LockRange(int fd, RangeLockKind k, bool x, std::int64_t s, std::int64_t l, LockRequest r) { Count(); return inner_.LockRange(fd, k, x, s, l, r); }
int PowerCutFileSystem::FileSystemType(int fd, std::uint64_t* t) { Count(); return inner_.FileSystemType(fd, t); }
int PowerCutFileSystem::OpenWatchQueue(int* q) { Count(); return inner_.OpenWatchQueue(q); }
int PowerCutFileSystem::AddWatch(int q, int d, int* w) { Count(); return inner_.AddWatch(q, d, w); }
int PowerCutFileSystem::RemoveWatch(int q, int w) { Count(); return inner_.RemoveWatch(q, w); }
int PowerCutFileSystem::ReadWatchEvents(int q, std::vector<platform::WatchEvent>* e) { Count(); return inner_.ReadWatchEvents(q, e); }

}  // namespace test_common
