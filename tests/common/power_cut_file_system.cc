/*
 * Simulates what a disk may still hold after a power loss: calls run for real while a log beside
 * them tells which changes a sync has covered. Calls that change names or data are forwarded first
 * and then logged under the current call number. A successful sync stamps the changes it covers
 * and stores a snapshot. Later queries pick the snapshot for a call number, lay chosen unsynced
 * changes over it, and get a state that CutTo writes back into the watched directories. Inode
 * numbers join names, bytes, log and shadow links, so a file is linked into the shadow while it
 * can still be reached.
 */
#include <algorithm>
#include "common/power_cut_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <set>

namespace test_common {

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One integer that CutTo splits again with / and %: 2 s and 5 ns become 2000000005.
std::int64_t ModifiedNs(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Opening this path gives a fresh read position, so reading the file does not move the offset of
// the descriptor under test.
std::string FdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace

// The base class has installed the wrapper before this body runs, but the body goes to the disk
// directly, so nothing here is counted and the first state is recorded at call 0.
PowerCutFileSystem::PowerCutFileSystem(std::vector<fs::path> dirs, fs::path shadow,
                                       platform::FileSystem& inner)
    : InstalledFileSystem(inner), dirs_(std::move(dirs)), shadow_(std::move(shadow)) {
  fs::create_directory(shadow_);
  names_.resize(dirs_.size());
  for (std::size_t i = 0; i < dirs_.size(); ++i) {
    struct stat st {};
    // Without its inode a directory could not be recognised in WatchedIndex, and its syncs would
    // go unnoticed.
    if (::stat(dirs_[i].c_str(), &st) != 0) std::abort();
    dirInodes_.push_back(st.st_ino);
    SyncEntries(i);
    // Files present at the start count as synced, so their present bytes are the ones that last.
    for (auto& [name, inode] : names_[i]) Keep(inode, (dirs_[i] / name).string(), true);
  }
  // The baseline for NoteNames; without it the files already there would be logged as new names.
  seen_ = names_;
  Record("");
}

// Matches by inode number, whatever path the descriptor was opened by. A failed fstat also gives
// -1, as does a descriptor that is no directory.
int PowerCutFileSystem::WatchedIndex(int fd) const {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) return -1;
  for (std::size_t i = 0; i < dirInodes_.size(); ++i)
    if (dirInodes_[i] == st.st_ino) return static_cast<int>(i);
  return -1;
}

std::string PowerCutFileSystem::CurrentBytes(int fd) const { return ReadAll(FdPath(fd)); }

// lstat does not follow symbolic links, so they are left out along with subdirectories.
std::map<std::string, std::uint64_t> PowerCutFileSystem::CurrentEntries(std::size_t i) const {
  std::map<std::string, std::uint64_t> out;
  for (const auto& e : fs::directory_iterator(dirs_[i])) {
    struct stat st {};
    if (::lstat(e.path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
      out[e.path().filename().string()] = st.st_ino;
  }
  return out;
}

// The shadow link is named by the inode and made once; later calls find it. While it stands the
// inode cannot be freed, so its number cannot pass to another file. If the link fails, no bytes
// are noted either.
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
  // Replaces the whole earlier entry: the bytes of the last sync are the ones that count.
  bytes_[inode] = {inode, ReadAll(source), ModifiedNs(st)};
}

// The map is replaced, not merged, so a removed name stops lasting here too.
void PowerCutFileSystem::SyncEntries(std::size_t i) {
  names_[i] = CurrentEntries(i);
  // A name that lasts keeps its file alive for the cut, synced or not.
  for (auto& [name, inode] : names_[i]) Keep(inode, (dirs_[i] / name).string(), false);
}

// Takes names_, bytes_ and calls_ as they stand, so a sync must update them first. states_ and
// durable_ grow together: index k in both is the same moment, once with the files filled in and
// once as the raw maps that Build starts from.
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
  durable_.push_back({names_, bytes_});
}

// Finds changes by comparing a fresh listing with seen_, so what one call did to a directory
// becomes one change. Renaming a to b gives {a, 0} and {b, inode}, which are then kept or lost
// together.
void PowerCutFileSystem::NoteNames() {
  for (std::size_t i = 0; i < dirs_.size(); ++i) {
    std::map<std::string, std::uint64_t> now = CurrentEntries(i);
    Change c;
    c.call = calls_;
    c.dir = static_cast<int>(i);
    for (auto& [name, inode] : seen_[i]) {
      auto it = now.find(name);
      if (it == now.end()) c.names.emplace_back(name, 0);
    }
    for (auto& [name, inode] : now) {
      auto it = seen_[i].find(name);
      // A name that now points to another inode, as after a rename over it, does count as changed.
      if (it != seen_[i].end() && it->second == inode) continue;
      c.names.emplace_back(name, inode);
      // Linked now, while the name exists: after a later unlink there might be nothing left to
      // link back.
      Keep(inode, (dirs_[i] / name).string(), false);
    }
    // Opening an existing file with O_CREAT ends up here; an empty change would inflate the count
    // of unsynced ones.
    if (c.names.empty()) continue;
    changes_.push_back(std::move(c));
    seen_[i] = std::move(now);
  }
}

// Stores the full contents after the change, not the difference, so "the first k writes" is simply
// the k-th stored copy. Descriptors not in open_ are passed over.
void PowerCutFileSystem::NoteData(int fd) {
  auto it = open_.find(fd);
  if (it == open_.end()) return;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return;
  Change c;
  c.call = calls_;
  c.inode = it->second;
  c.after = {it->second, CurrentBytes(fd), ModifiedNs(st)};
  changes_.push_back(std::move(c));
}

// A change keeps the stamp of the first sync that covered it. The sync must have counted itself
// already, since calls_ is taken as its number.
void PowerCutFileSystem::Covered(const std::function<bool(const Change&)>& covers) {
  for (Change& c : changes_)
    if (c.durableAt == kNever && covers(c)) c.durableAt = calls_;
}

// Relies on afterCall never falling along states_. With states at 0, 8 and 12, call 10 gives index
// 1 and call 12 gives index 2.
std::size_t PowerCutFileSystem::StateAt(std::uint64_t c) const {
  std::size_t k = 0;
  while (k + 1 < states_.size() && states_[k + 1].afterCall <= c) ++k;
  return k;
}

// A write at call 5 synced at call 8 is pending for cuts after calls 5 to 7. The result keeps call
// order, which Build needs, and points into changes_, so it must not be used once that vector
// changes.
std::vector<const PowerCutFileSystem::Change*> PowerCutFileSystem::Pending(std::uint64_t c) const {
  std::vector<const Change*> out;
  for (const Change& ch : changes_)
    if (ch.call <= c && ch.durableAt > c) out.push_back(&ch);
  return out;
}

std::size_t PowerCutFileSystem::UnsyncedChanges(std::uint64_t afterCall) const {
  return Pending(afterCall).size();
}

PowerCutFileSystem::DurableState PowerCutFileSystem::Build(std::uint64_t c, const std::vector<const Change*>& pending,
                                                           const Choice& choice) const {
  const Durable& base = durable_[StateAt(c)];
  std::vector<std::map<std::string, std::uint64_t>> names = base.names;
  std::map<std::uint64_t, std::vector<const Change*>> data;
  std::string kept;
  std::size_t n = 0;
  for (const Change* ch : pending) {
    if (ch->dir < 0) {
      data[ch->inode].push_back(ch);
      continue;
    }
    // n moves on for dropped changes too, or the flags would slip out of step with the changes.
    if (!choice.names[n++]) continue;
    for (auto& [name, inode] : ch->names) {
      kept += (inode != 0 ? " +" : " -") + name;
      if (inode != 0)
        names[static_cast<std::size_t>(ch->dir)][name] = inode;
      else
        names[static_cast<std::size_t>(ch->dir)].erase(name);
    }
  }
  // In a choice (j, k), j writes are kept and k is the write, counted from 1, that lends its size,
  // with 0 for none. Take writes that leave "ab" and then "abcd": (1, 0) gives "ab", (1, 2) gives
  // "ab" and two zero bytes, and (0, 0) gives the synced bytes.
  auto fileOf = [&](std::uint64_t inode) {
    auto b = base.bytes.find(inode);
    FileState f = b != base.bytes.end() ? b->second : FileState{inode, "", 0};
    auto d = data.find(inode);
    auto ch = choice.data.find(inode);
    if (d == data.end() || ch == choice.data.end()) return f;
    const auto [j, k] = ch->second;
    if (j > 0) f = d->second[j - 1]->after;
    // The size can only grow here; a later write that left the file shorter does not cut the kept
    // bytes.
    if (k > 0 && d->second[k - 1]->after.bytes.size() > f.bytes.size()) {
      f.bytes.resize(d->second[k - 1]->after.bytes.size(), '\0');
      f.modifiedNs = d->second[k - 1]->after.modifiedNs;
    }
    f.inode = inode;
    return f;
  };
  DurableState s;
  s.afterCall = c;
  for (std::size_t i = 0; i < dirs_.size(); ++i) {
    DirState d;
    // Data kept for an inode without a lasting name shows up nowhere, while two names of one inode
    // get the same bytes.
    for (auto& [name, inode] : names[i]) {
      d[name] = fileOf(inode);
      auto ch = choice.data.find(inode);
      auto list = data.find(inode);
      if (ch != choice.data.end() && list != data.end())
        kept += " " + name + " data " + std::to_string(ch->second.first) + "/" + std::to_string(list->second.size()) +
                (ch->second.second > 0 ? " sized as " + std::to_string(ch->second.second) : "");
    }
    s.dirs.push_back(std::move(d));
  }
  s.sync = "unsynced changes kept:" + (kept.empty() ? std::string(" none") : kept);
  return s;
}

std::vector<PowerCutFileSystem::DurableState> PowerCutFileSystem::LooseStates(std::uint64_t afterCall,
                                                                              std::size_t count,
                                                                              std::uint64_t seed) const {
  const std::vector<const Change*> pending = Pending(afterCall);
  std::size_t nameChanges = 0;
  std::map<std::uint64_t, std::size_t> writes;  // inode -> its data changes
  for (const Change* ch : pending) {
    if (ch->dir >= 0)
      ++nameChanges;
    else
      ++writes[ch->inode];
  }
  std::vector<DurableState> out;
  std::set<std::string> seen;
  // The key holds names, inodes and bytes but no times, so choices that differ only in those count
  // once and the first one's description stays.
  auto add = [&](const Choice& choice) {
    DurableState s = Build(afterCall, pending, choice);
    std::string key;
    for (const DirState& d : s.dirs) {
      for (auto& [name, f] : d) key += name + '/' + std::to_string(f.inode) + '/' + f.bytes + '\n';
      key += '|';
    }
    if (seen.insert(key).second) out.push_back(std::move(s));
  };
  Choice none{std::vector<bool>(nameChanges, false), {}};
  add(none);
  Choice all{std::vector<bool>(nameChanges, true), {}};
  for (auto& [inode, n] : writes) all.data[inode] = {n, 0};
  add(all);
  // The same seed and call repeat the same draws on the same log.
  std::mt19937_64 rng(seed ^ (afterCall * 0x9E3779B97F4A7C15ull));
  // The cap on tries ends the loop when there are too few distinct states: one pending name change
  // allows just two, so a count of 5 gives up after 320 tries.
  for (std::size_t tries = 0; out.size() < count && tries < 64 * count; ++tries) {
    Choice c{std::vector<bool>(nameChanges), {}};
    for (std::size_t i = 0; i < nameChanges; ++i) c.names[i] = (rng() & 1) != 0;
    for (auto& [inode, n] : writes) {
      const std::size_t j = static_cast<std::size_t>(rng() % (n + 1));
      // With n = 3 and j = 1, k is 2 or 3 in about a third of the draws. The j < n test must come
      // first, as it keeps n - j from being a zero divisor.
      const std::size_t k = j < n && rng() % 3 == 0 ? j + 1 + static_cast<std::size_t>(rng() % (n - j)) : 0;
      c.data[inode] = {j, k};
    }
    add(c);
  }
  return out;
}

// A killed process loses no change it already made, so each pending change is kept. Pending and
// Build must be done with before changes_ is rebuilt, as they work on pointers into it.
void PowerCutFileSystem::ResumeAfterKill(std::uint64_t afterCall) {
  const std::vector<const Change*> pending = Pending(afterCall);
  Choice all;
  for (const Change* ch : pending) {
    if (ch->dir >= 0)
      all.names.push_back(true);
    else
      all.data[ch->inode] = {0, 0};
  }
  for (const Change* ch : pending)
    if (ch->dir < 0) ++all.data[ch->inode].first;
  CutTo(Build(afterCall, pending, all));
  const std::size_t k = StateAt(afterCall);
  states_.resize(k + 1);
  durable_.resize(k + 1);
  names_ = durable_[k].names;
  bytes_ = durable_[k].bytes;
  std::vector<Change> before;
  for (Change& c : changes_) {
    if (c.call > afterCall) continue;
    // That sync lies after the kill and is undone with it: a change of call 5 synced at call 12 is
    // pending again after going back to call 10.
    if (c.durableAt > afterCall) c.durableAt = kNever;
    before.push_back(std::move(c));
  }
  changes_ = std::move(before);
  // Numbering goes on from the kill, which keeps states_ in order for StateAt.
  calls_ = afterCall;
  open_.clear();
  // Read from the disk after CutTo, so its own links and removals are not logged as changes of the
  // next run.
  for (std::size_t i = 0; i < dirs_.size(); ++i) seen_[i] = CurrentEntries(i);
}

// Works on the real directories without the wrapper, so nothing is counted or logged. s.dirs must
// have the order of dirs_.
void PowerCutFileSystem::CutTo(const DurableState& s) const {
  for (std::size_t i = 0; i < dirs_.size(); ++i) {
    const DirState& want = s.dirs[i];
    for (auto& [name, inode] : CurrentEntries(i)) {
      auto it = want.find(name);
      // A name on the wrong inode has to go first, or the write below would truncate and fill the
      // wrong file.
      if (it == want.end() || it->second.inode != inode) fs::remove(dirs_[i] / name);
    }
    for (auto& [name, f] : want) {
      const fs::path kept = shadow_ / std::to_string(f.inode);
      const fs::path at = dirs_[i] / name;
      std::error_code ec;
      const bool copy = std::any_of(copies_.begin(), copies_.end(),
                                    [&](const std::string& p) { return name.rfind(p, 0) == 0; });
      if (copy) fs::remove(at, ec);  // written anew below, an inode of its own
      else if (!fs::exists(at, ec) && ::link(kept.c_str(), at.c_str()) != 0) std::abort();
      // Truncating in place keeps the inode. It also writes through to the shadow link and any
      // other name of that file.
      std::ofstream(at, std::ios::binary | std::ios::trunc).write(f.bytes.data(),
                                                                   static_cast<std::streamsize>(f.bytes.size()));
      // Zero marks a file never synced, which keeps the time of this rewrite. Otherwise the time
      // is set after the stream has closed, since writing would change it again.
      if (f.modifiedNs != 0) {
        const timespec times[2] = {{0, UTIME_OMIT},
                                   {static_cast<time_t>(f.modifiedNs / 1000000000), static_cast<long>(f.modifiedNs % 1000000000)}};
        ::utimensat(AT_FDCWD, at.c_str(), times, 0);
      }
    }
  }
}

int PowerCutFileSystem::Open(int d, const std::string& p, int f, unsigned m, int* fd) {
  // Counted before the call is made, so a failing call has a number too and is a cut point like
  // the others.
  Count();
  const int err = inner_.Open(d, p, f, m, fd);
  if (err != 0) return err;
  struct stat st {};
  if (::fstat(*fd, &st) == 0 && S_ISREG(st.st_mode)) {
    open_[*fd] = st.st_ino;
    // A new file has no lasting bytes yet, whatever its inode held before.
    if ((f & O_TMPFILE) == O_TMPFILE || (f & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) {
      bytes_.erase(st.st_ino);
      // A new file: the changes noted of a file before it under this
      // inode (one that had no name, and went) are not its.
      const std::uint64_t ino = st.st_ino;
      std::erase_if(changes_, [ino](const Change& c) { return c.dir < 0 && c.inode == ino; });
    }
    // Truncation on opening is a data change of its own, and may be lost or kept like a write.
    if ((f & O_TRUNC) != 0) NoteData(*fd);
  }
  // An O_TMPFILE open does not set O_CREAT; such a file enters the name log when LinkOpen names
  // it.
  if ((f & O_CREAT) != 0) NoteNames();
  return 0;
}

int PowerCutFileSystem::Sync(int fd) {
  Count();
  const int err = inner_.Sync(fd);
  if (err != 0) return err;  // a failed sync makes nothing last
  // Syncing a directory makes its names last but not the files' bytes; syncing a file does the
  // reverse. A new file needs both to survive whole.
  if (const int i = WatchedIndex(fd); i >= 0) {
    Covered([i](const Change& c) { return c.dir == i; });
    SyncEntries(static_cast<std::size_t>(i));
    Record("fsync of " + dirs_[static_cast<std::size_t>(i)].filename().string());
    return 0;
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    Keep(st.st_ino, FdPath(fd), true);
    const std::uint64_t ino = st.st_ino;
    Covered([ino](const Change& c) { return c.dir < 0 && c.inode == ino; });
    Record("fsync of a file");
  }
  return 0;
}

int PowerCutFileSystem::SyncFileSystem(int fd) {
  Count();
  const int err = inner_.SyncFileSystem(fd);
  if (err != 0) return err;
  Covered([](const Change&) { return true; });
  // Open files come first because one without a name would not be found through the directories
  // below.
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
  // Dropped whatever the inner call returns, because a later Open may get the same number for
  // another file.
  open_.erase(fd);
  return inner_.Close(fd);
}

// Reads leave no change to log, but they are counted so that a cut can fall after them.
int PowerCutFileSystem::Read(int fd, void* b, std::size_t c, std::size_t* n) { Count(); return inner_.Read(fd, b, c, n); }
int PowerCutFileSystem::Write(int fd, const void* b, std::size_t c, std::size_t* n) {
  Count();
  const int err = inner_.Write(fd, b, c, n);
  // A short write needs no special care, as NoteData reads the whole file again.
  if (err == 0) NoteData(fd);
  return err;
}
int PowerCutFileSystem::ReadAt(int fd, void* b, std::size_t c, std::int64_t o, std::size_t* n) { Count(); return inner_.ReadAt(fd, b, c, o, n); }
// A write at an offset, as a write: its bytes last from the file's next
// sync, or by chance before (the loose model).
int PowerCutFileSystem::WriteAt(int fd, const void* b, std::size_t c, std::int64_t o, std::size_t* n) {
  Count();
  const int err = inner_.WriteAt(fd, b, c, o, n);
  if (err == 0) NoteData(fd);
  return err;
}
int PowerCutFileSystem::Seek(int fd, std::int64_t o, int w, std::int64_t* p) { Count(); return inner_.Seek(fd, o, w, p); }
int PowerCutFileSystem::Stat(int d, const std::string& p, bool f, platform::FileStat* st) { Count(); return inner_.Stat(d, p, f, st); }
int PowerCutFileSystem::StatOpen(int fd, platform::FileStat* st) { Count(); return inner_.StatOpen(fd, st); }
int PowerCutFileSystem::OpenDir(int d, const std::string& p, std::unique_ptr<platform::DirStream>* s) { Count(); return inner_.OpenDir(d, p, s); }
int PowerCutFileSystem::Unlink(int d, const std::string& p) {
  Count();
  const int err = inner_.Unlink(d, p);
  // The shadow link still holds the file, so a cut before the directory's sync can bring the name
  // back.
  if (err == 0) NoteNames();
  return err;
}
int PowerCutFileSystem::Rename(int d, const std::string& a, const std::string& b) {
  Count();
  const int err = inner_.Rename(d, a, b);
  if (err == 0) NoteNames();
  return err;
}
int PowerCutFileSystem::RenameNoReplace(int d, const std::string& a, const std::string& b) {
  Count();
  const int err = inner_.RenameNoReplace(d, a, b);
  if (err == 0) NoteNames();
  return err;
}
int PowerCutFileSystem::Link(int d, const std::string& a, const std::string& b) {
  Count();
  const int err = inner_.Link(d, a, b);
  if (err == 0) NoteNames();
  return err;
}
int PowerCutFileSystem::LinkOpen(int fd, int d, const std::string& to) {
  Count();
  const int err = inner_.LinkOpen(fd, d, to);
  if (err == 0) NoteNames();
  return err;
}
int PowerCutFileSystem::Truncate(int fd, std::int64_t size) {
  Count();
  const int err = inner_.Truncate(fd, size);
  // Shrinking or growing a file is logged as one more write, with the contents it left.
  if (err == 0) NoteData(fd);
  return err;
}
int PowerCutFileSystem::Lease(int fd, bool take) { Count(); return inner_.Lease(fd, take); }
int PowerCutFileSystem::Lock(int fd, LockRequest r) { Count(); return inner_.Lock(fd, r); }
int PowerCutFileSystem::LockRange(int fd, RangeLockKind k, bool x, std::int64_t s, std::int64_t l, LockRequest r) { Count(); return inner_.LockRange(fd, k, x, s, l, r); }
int PowerCutFileSystem::FileSystemType(int fd, std::uint64_t* t) { Count(); return inner_.FileSystemType(fd, t); }
int PowerCutFileSystem::OpenWatchQueue(int* q) { Count(); return inner_.OpenWatchQueue(q); }
int PowerCutFileSystem::AddWatch(int q, int d, int* w) { Count(); return inner_.AddWatch(q, d, w); }
int PowerCutFileSystem::RemoveWatch(int q, int w) { Count(); return inner_.RemoveWatch(q, w); }
int PowerCutFileSystem::ReadWatchEvents(int q, std::vector<platform::WatchEvent>* e) { Count(); return inner_.ReadWatchEvents(q, e); }

}  // namespace test_common
