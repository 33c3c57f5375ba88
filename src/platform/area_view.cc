#include "platform/area_view.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/dos_files.h"
#include "platform/file_system.h"

namespace platform {
namespace {

constexpr std::size_t kMaxViews = 8;

constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                     IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// Any of these ends the watch's meaning; the view is seeded again.
constexpr std::uint32_t kDropMask = IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;

// File systems whose every change, by any process of this host, passes the
// local VFS and so raises events. Anything else (NFS, SMB/CIFS, FUSE,
// overlay, whose layers can change beneath it) is scanned.
bool IsLocalFileSystem(long type) {
  switch (static_cast<unsigned long>(type)) {
    case 0xEF53UL:      // ext2, ext3, ext4
    case 0x01021994UL:  // tmpfs
    case 0x858458F6UL:  // ramfs
    case 0x58465342UL:  // xfs
    case 0x9123683EUL:  // btrfs
    case 0xF2F52010UL:  // f2fs
      return true;
    default:
      return false;
  }
}

enum class State : std::uint8_t { kAbsent, kRegular, kLink };

constexpr std::int32_t kCompactNumbers = 65536;

struct View {
  std::string pattern;  // names the scan searches for ("*.MSG")
  MessageNameRule rule = nullptr;
  dev_t dev = 0;
  ino_t ino = 0;
  int wd = -1;
  int dirFd = -1;
  std::uint64_t lastUse = 0;
  // Regular message files named "N.abc" (N 0-65535 in plain decimal, three
  // letters that fold to `suffix`) are one bit each: bit k of compact[N]
  // for the k-th case form of the letters, so the view's memory does not
  // grow with the area. Other message files are kept by name.
  std::string suffix;
  std::vector<std::uint8_t> compact;
  std::int32_t compactTop = -1;  // highest N with a bit set
  std::unordered_map<std::string, std::int32_t> named;
  std::map<std::int32_t, std::uint32_t> namedNumbers;  // number -> names
  // Every symbolic link the pattern matches, hidden or not: the scan stats
  // each, and a stat that fails for another reason than a missing target
  // breaks the scan off; the view then declines as well.
  std::unordered_map<std::string, std::optional<std::int32_t>> links;
  std::unordered_set<std::string> dirty;

  ~View() {
    if (dirFd >= 0) close(dirFd);
  }

  bool Searched(std::string_view name) const { return WildcardMatch(pattern, name); }

  std::optional<std::int32_t> Candidate(std::string_view name) const {
    if (name.empty() || name[0] == '.' || !Searched(name)) return std::nullopt;  // hidden
    return rule(name);
  }

  // The case bit of a name in compact form, else 0.
  std::uint8_t CompactBit(std::string_view name, std::int32_t number) {
    if (number < 0 || number >= kCompactNumbers) return 0;
    char digits[8];
    int len = 0;
    for (std::int32_t n = number; len == 0 || n > 0; n /= 10) digits[len++] = static_cast<char>('0' + n % 10);
    if (name.size() != static_cast<std::size_t>(len) + 4 || name[static_cast<std::size_t>(len)] != '.') return 0;
    for (int i = 0; i < len; ++i)
      if (name[static_cast<std::size_t>(i)] != digits[len - 1 - i]) return 0;
    char folded[3];
    unsigned form = 0;
    for (int k = 0; k < 3; ++k) {
      char c = name[static_cast<std::size_t>(len + 1 + k)];
      if (c >= 'A' && c <= 'Z') {
        form |= 1u << k;
        c = static_cast<char>(c + 32);
      } else if (c < 'a' || c > 'z') {
        return 0;
      }
      folded[k] = c;
    }
    if (suffix.empty()) suffix.assign(folded, 3);
    if (suffix.compare(0, 3, folded, 3) != 0) return 0;
    return static_cast<std::uint8_t>(1u << form);
  }

  void SetState(const std::string& name, std::optional<std::int32_t> number, State state) {
    const std::uint8_t bit = number ? CompactBit(name, *number) : 0;
    if (bit != 0 && !compact.empty() && (compact[static_cast<std::size_t>(*number)] & bit)) {
      compact[static_cast<std::size_t>(*number)] &= static_cast<std::uint8_t>(~bit);
      while (compactTop >= 0 && compact[static_cast<std::size_t>(compactTop)] == 0) --compactTop;
    }
    if (auto it = named.find(name); it != named.end()) {
      auto n = namedNumbers.find(it->second);
      if (--n->second == 0) namedNumbers.erase(n);
      named.erase(it);
    }
    links.erase(name);
    if (state == State::kLink) {
      links.emplace(name, number);
    } else if (state == State::kRegular && number && bit != 0) {
      if (compact.empty()) compact.assign(kCompactNumbers, 0);
      compact[static_cast<std::size_t>(*number)] |= bit;
      compactTop = std::max(compactTop, *number);
    } else if (state == State::kRegular && number) {
      named.emplace(name, *number);
      ++namedNumbers[*number];
    }
  }

  // Brings one name in line with the directory as it is now. False when the
  // answer is in doubt.
  bool Refresh(const std::string& name) {
    if (!Searched(name)) return true;
    struct stat st {};
    State state = State::kAbsent;
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return false;
    } else if (S_ISREG(st.st_mode)) {
      state = State::kRegular;
    } else if (S_ISLNK(st.st_mode)) {
      state = State::kLink;
    }
    SetState(name, Candidate(name), state);
    return true;
  }

  // The one directory read the view starts from. The watch is already in
  // place, so any change during the read is also queued as an event.
  bool Seed() {
    int fd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
      close(fd);
      return false;
    }
    bool ok = true;
    for (;;) {
      errno = 0;
      const dirent* e = readdir(dir);
      if (e == nullptr) {
        ok = errno == 0;
        break;
      }
      std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      if (!Searched(name)) continue;
      if (e->d_type == DT_LNK) {
        SetState(std::string(name), Candidate(name), State::kLink);
      } else if (e->d_type == DT_REG) {
        if (auto number = Candidate(name)) SetState(std::string(name), number, State::kRegular);
      } else if (e->d_type == DT_UNKNOWN && !Refresh(std::string(name))) {
        ok = false;
        break;
      }
    }
    closedir(dir);
    return ok;
  }

  bool Answer(std::int32_t atMost, std::optional<std::int32_t>* highest) {
    for (const std::string& name : dirty) {
      if (!Refresh(name)) return false;
    }
    dirty.clear();
    std::optional<std::int32_t> best;
    for (std::int32_t n = std::min(compactTop, atMost); n >= 0; --n) {
      if (compact[static_cast<std::size_t>(n)] != 0) {
        best = n;
        break;
      }
    }
    auto it = namedNumbers.upper_bound(atMost);
    if (it != namedNumbers.begin() && (!best || std::prev(it)->first > *best)) best = std::prev(it)->first;
    // A link counts when it leads to a regular file now, as the scan's stat
    // finds; its target may have changed without an event here.
    for (const auto& [name, number] : links) {
      struct stat st {};
      if (fstatat(dirFd, name.c_str(), &st, 0) != 0) {
        if (errno == ENOENT || errno == ELOOP) continue;  // leads nowhere: no entry
        return false;
      }
      if (number && S_ISREG(st.st_mode) && *number <= atMost && (!best || *number > *best)) best = number;
    }
    *highest = best;
    return true;
  }
};

class Views {
 public:
  bool Highest(const std::string& hostDir, std::string_view pattern, MessageNameRule rule,
               std::int32_t atMost, std::optional<std::int32_t>* highest) {
    std::lock_guard<std::mutex> lock(mu_);
    if (&Files() != &RealFileSystem() || rule == nullptr) return false;
    // A child of fork shares the parent's queue: reading it here would steal
    // the parent's events. Start afresh without touching the parent's watches.
    if (fd_ >= 0 && owner_ != getpid()) Close();
    struct stat st {};
    if (stat(hostDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if (!Open() || !Drain()) return false;
    View* view = Find(st.st_dev, st.st_ino, pattern, rule);
    if (view == nullptr) view = Create(hostDir, st, pattern, rule);
    if (view == nullptr) return false;
    view->lastUse = ++clock_;
    if (!view->Answer(atMost, highest)) {
      Drop(view->wd);
      return false;
    }
    return true;
  }

  void Reset() {
    std::lock_guard<std::mutex> lock(mu_);
    Close();
  }

 private:
  bool Open() {
    if (fd_ >= 0) return true;
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    owner_ = getpid();
    return fd_ >= 0;
  }

  // Closing the queue ends all its watches; no inotify_rm_watch, which in a
  // forked child would remove the parent's.
  void Close() {
    views_.clear();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  View* Find(dev_t dev, ino_t ino, std::string_view pattern, MessageNameRule rule) {
    for (auto& v : views_) {
      if (v->dev == dev && v->ino == ino && v->rule == rule && v->pattern == pattern) return v.get();
    }
    return nullptr;
  }

  View* Create(const std::string& hostDir, const struct stat& st, std::string_view pattern,
               MessageNameRule rule) {
    auto view = std::make_unique<View>();
    view->pattern = pattern;
    view->rule = rule;
    view->dirFd = open(hostDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (view->dirFd < 0) return nullptr;
    struct stat fst {};
    struct statfs sfs {};
    if (fstat(view->dirFd, &fst) != 0 || fst.st_dev != st.st_dev || fst.st_ino != st.st_ino ||
        fstatfs(view->dirFd, &sfs) != 0 || !IsLocalFileSystem(sfs.f_type)) {
      return nullptr;
    }
    view->dev = fst.st_dev;
    view->ino = fst.st_ino;
    // Watch the directory we hold open, not whatever the path names by now.
    std::string self = "/proc/self/fd/" + std::to_string(view->dirFd);
    view->wd = inotify_add_watch(fd_, self.c_str(), kWatchMask);
    if (view->wd < 0) return nullptr;  // watch limit, no /proc: scan
    if (!view->Seed()) {
      Drop(view->wd);
      return nullptr;
    }
    if (views_.size() >= kMaxViews) DropLeastRecent();
    views_.push_back(std::move(view));
    return views_.back().get();
  }

  // Reads every queued event; false when the queue cannot be read.
  bool Drain() {
    alignas(inotify_event) char buf[64 * 1024];
    for (;;) {
      ssize_t got = read(fd_, buf, sizeof buf);
      if (got < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN) return true;
        Close();
        return false;
      }
      if (got == 0) {
        Close();
        return false;
      }
      for (ssize_t pos = 0; pos < got;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buf + pos);
        pos += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        if (ev->mask & IN_Q_OVERFLOW) {
          // Events were lost: every view is in doubt. A new queue starts
          // clean; the views are seeded again as they are asked for.
          Close();
          return Open();
        }
        if (ev->mask & kDropMask) {
          Drop(ev->wd, (ev->mask & IN_IGNORED) == 0);
          continue;
        }
        if (ev->len == 0) continue;
        std::string name(ev->name);  // NUL-padded
        for (auto& v : views_) {
          if (v->wd == ev->wd && v->Searched(name)) v->dirty.insert(name);
        }
      }
    }
  }

  // Drops the views of one watch (several rules may share a directory).
  void Drop(int wd, bool removeWatch = true) {
    for (auto it = views_.begin(); it != views_.end();) {
      if ((*it)->wd == wd) {
        it = views_.erase(it);
      } else {
        ++it;
      }
    }
    if (removeWatch && wd >= 0) inotify_rm_watch(fd_, wd);
  }

  void DropLeastRecent() {
    auto oldest = views_.begin();
    for (auto it = views_.begin(); it != views_.end(); ++it) {
      if ((*it)->lastUse < (*oldest)->lastUse) oldest = it;
    }
    if (oldest != views_.end()) Drop((*oldest)->wd);
  }

  std::mutex mu_;
  int fd_ = -1;
  pid_t owner_ = 0;
  std::uint64_t clock_ = 0;
  std::vector<std::unique_ptr<View>> views_;
};

Views& TheViews() {
  static Views views;
  return views;
}

}  // namespace

bool ViewHighestNumber(const std::string& hostDir, std::string_view namePattern,
                       MessageNameRule rule, std::int32_t atMost,
                       std::optional<std::int32_t>* highest) {
  return TheViews().Highest(hostDir, namePattern, rule, atMost, highest);
}

bool ViewHighestNumberInSearch(std::string_view dosPattern, MessageNameRule rule,
                               std::int32_t atMost, std::optional<std::int32_t>* highest) {
  if (&Files() != &RealFileSystem()) return false;  // before touching the file system
  const std::string_view dirPart = DosDirectoryPart(dosPattern);
  std::string hostDir;
  if (ResolveExisting(dirPart, &hostDir) != 0) return false;
  return ViewHighestNumber(hostDir, dosPattern.substr(dirPart.size()), rule, atMost, highest);
}

void ResetAreaViews() { TheViews().Reset(); }

}  // namespace platform
