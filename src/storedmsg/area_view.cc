#include "storedmsg/area_view.h"

#include <fcntl.h>
#include <pthread.h>

#include <atomic>

#include <algorithm>
#include <cerrno>

#include "platform/case_forms.h"
#include "platform/context.h"
#include "platform/dos_files.h"
#include "storedmsg/message_name.h"
#include "support/string_utils.h"

namespace storedmsg {
namespace {

// Counts the forks this process came from, so that a view can tell a child
// from its parent without asking the kernel for the process id each time.
std::atomic<std::uint64_t> forks{0};

std::uint64_t ProcessGeneration() {
  [[maybe_unused]] static const bool registered = [] {
    pthread_atfork(nullptr, nullptr, [] { forks.fetch_add(1); });
    return true;
  }();
  return forks.load();
}

bool ForkedSince(std::uint64_t generation) { return ProcessGeneration() != generation; }

// File systems whose every change, by any process of this host, passes the
// local VFS and so raises events. Anything else (NFS, SMB/CIFS, FUSE,
// overlay, whose layers can change beneath it) is asked directly.
bool IsLocalFileSystem(std::uint64_t type) {
  switch (type) {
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

constexpr std::int32_t kCompactNumbers = 65536;

bool Searched(std::string_view name) { return platform::WildcardMatch(kMessagePattern, name); }

/// The case-form bit of a name in compact form ("N.msg" in any case, N in
/// plain decimal below kCompactNumbers), else 0.
std::uint8_t CompactBit(std::string_view name, std::int32_t number) {
  if (number < 0 || number >= kCompactNumbers) return 0;
  if (!platform::SameNameIgnoringCase(name, MessageFileName(number))) return 0;
  return static_cast<std::uint8_t>(1u << platform::CaseFormIndex(name));
}

}  // namespace

DirHandle::~DirHandle() {
  // A directory only read through: a failed close loses nothing.
  if (fd_ >= 0) (void)platform::Files().Close(fd_);
}

void AreaView::SetState(const std::string& name, std::optional<std::int32_t> number, State state) {
  const std::uint8_t bit = number ? CompactBit(name, *number) : 0;
  if (bit != 0 && !compact_.empty() && (compact_[static_cast<std::size_t>(*number)] & bit)) {
    compact_[static_cast<std::size_t>(*number)] &= static_cast<std::uint8_t>(~bit);
    while (compactTop_ >= 0 && compact_[static_cast<std::size_t>(compactTop_)] == 0) --compactTop_;
  }
  if (auto it = named_.find(name); it != named_.end()) {
    auto n = namedNumbers_.find(it->second);
    if (--n->second == 0) namedNumbers_.erase(n);
    named_.erase(it);
  }
  links_.erase(name);
  if (state == State::kLink) {
    links_.emplace(name, number);
  } else if (state == State::kRegular && number && bit != 0) {
    if (compact_.empty()) compact_.assign(kCompactNumbers, 0);
    compact_[static_cast<std::size_t>(*number)] |= bit;
    compactTop_ = std::max(compactTop_, *number);
  } else if (state == State::kRegular && number) {
    named_.emplace(name, *number);
    ++namedNumbers_[*number];
  }
}

// Brings one name in line with the directory as it is now. False when the
// answer is in doubt.
bool AreaView::Refresh(const std::string& name) {
  if (!Searched(name)) return true;
  platform::FileStat st;
  State state = State::kAbsent;
  if (const int err = platform::Files().Stat(fd(), name, /*followLinks=*/false, &st); err != 0) {
    if (err != ENOENT) return false;
  } else if (st.type == platform::EntryType::kRegular) {
    state = State::kRegular;
  } else if (st.type == platform::EntryType::kSymlink) {
    state = State::kLink;
  }
  SetState(name, MessageNumberOfName(name), state);
  return true;
}

// The one directory read the view starts from. The watch is already in
// place, so any change during the read is also queued as an event.
bool AreaView::Seed() {
  std::unique_ptr<platform::DirStream> stream;
  if (platform::Files().OpenDir(fd(), ".", &stream) != 0) return false;
  platform::DirEntry e;
  for (;;) {
    bool end = false;
    if (stream->Next(&e, &end) != 0) return false;
    if (end) return true;
    if (!Searched(e.name)) continue;
    if (e.type == platform::EntryType::kSymlink) {
      SetState(e.name, MessageNumberOfName(e.name), State::kLink);
    } else if (e.type == platform::EntryType::kRegular) {
      if (auto number = MessageNumberOfName(e.name)) SetState(e.name, number, State::kRegular);
    } else if (e.type == platform::EntryType::kUnknown && !Refresh(e.name)) {
      return false;
    }
  }
}

bool AreaView::Settle() {
  for (const std::string& name : dirty_) {
    if (!Refresh(name)) return false;
  }
  dirty_.clear();
  return true;
}

// A link counts when it leads to a regular file now, as the scan's stat
// finds; its target may have changed without an event here.
bool AreaView::LinkIsRegular(const std::string& name, bool* regular) {
  platform::FileStat st;
  const int err = platform::Files().Stat(fd(), name, /*followLinks=*/true, &st);
  *regular = err == 0 && st.type == platform::EntryType::kRegular;
  return err == 0 || err == ENOENT || err == ELOOP;  // leads nowhere: no entry
}

bool AreaView::Highest(std::int32_t atMost, std::optional<std::int32_t>* highest) {
  std::optional<std::int32_t> best;
  for (std::int32_t n = std::min(compactTop_, atMost); n >= 0; --n) {
    if (compact_[static_cast<std::size_t>(n)] != 0) {
      best = n;
      break;
    }
  }
  auto it = namedNumbers_.upper_bound(atMost);
  if (it != namedNumbers_.begin() && (!best || std::prev(it)->first > *best)) best = std::prev(it)->first;
  for (const auto& [name, number] : links_) {
    bool regular = false;
    if (!LinkIsRegular(name, &regular)) return false;
    if (regular && number && *number <= atMost && (!best || *number > *best)) best = number;
  }
  *highest = best;
  return true;
}

bool AreaView::FilesOf(std::int32_t n, std::vector<std::string>* names) {
  names->clear();
  for (const std::string& form : platform::CaseForms(MessageFileName(n))) {
    bool present = named_.count(form) > 0;
    if (!present && n >= 0 && n < kCompactNumbers && !compact_.empty())
      present = (compact_[static_cast<std::size_t>(n)] & CompactBit(form, n)) != 0;
    if (!present && links_.count(form) > 0 && !LinkIsRegular(form, &present)) return false;
    if (present) names->push_back(form);
  }
  return true;
}

bool AreaView::ForEach(const std::function<void(const std::string&, std::int32_t)>& visit) {
  std::vector<std::pair<const std::string*, std::int32_t>> regularLinks;
  for (const auto& [name, number] : links_) {
    bool regular = false;
    if (!LinkIsRegular(name, &regular)) return false;
    if (regular && number) regularLinks.emplace_back(&name, *number);
  }
  for (std::int32_t n = 0; n <= compactTop_; ++n) {
    const std::uint8_t bits = compact_[static_cast<std::size_t>(n)];
    if (bits == 0) continue;
    const std::string name = MessageFileName(n);
    for (int k = 0; k < 8; ++k)
      if (bits & (1u << k)) visit(platform::CaseFormOf(name, k), n);
  }
  for (const auto& [name, number] : named_) visit(name, number);
  for (const auto& [name, number] : regularLinks) visit(*name, number);
  return true;
}

bool AreaViews::ForEach(int dir, const platform::FileStat& dirStat, bool fresh,
                        const std::function<void(const std::string&, std::int32_t)>& visit) {
  return Ask(dir, dirStat, fresh, [&](AreaView& v) { return v.ForEach(visit); });
}

AreaViews& Views() {
  // Never destroyed: at exit the file system a view would close its
  // descriptors through may be gone already; the kernel closes them.
  static AreaViews* views = [] {
    auto* v = new AreaViews;
    platform::OnFileSystemReplaced([] { Views().Reset(); });
    return v;
  }();
  return *views;
}

AreaViews::AreaViews() = default;

AreaViews::~AreaViews() = default;  // the process ends: the kernel closes the rest

template <typename Question>
bool AreaViews::Ask(int dir, const platform::FileStat& dirStat, bool fresh, Question question) {
  std::lock_guard<std::mutex> lock(mu_);
  AreaView* view = Get(dir, dirStat, fresh);
  if (view == nullptr) return false;
  if (question(*view)) return true;
  Drop(view->watch_, true);  // in doubt: seeded again when next asked
  return false;
}

bool AreaViews::Highest(int dir, const platform::FileStat& dirStat, bool fresh, std::int32_t atMost,
                        std::optional<std::int32_t>* highest) {
  return Ask(dir, dirStat, fresh, [&](AreaView& v) { return v.Highest(atMost, highest); });
}

bool AreaViews::FilesOf(int dir, const platform::FileStat& dirStat, bool fresh, std::int32_t n,
                        std::vector<std::string>* names) {
  return Ask(dir, dirStat, fresh, [&](AreaView& v) { return v.FilesOf(n, names); });
}

AreaView* AreaViews::Get(int dir, const platform::FileStat& dirStat, bool fresh) {
  // A child of fork shares the parent's queue: reading it here would steal
  // the parent's events. Start afresh without touching the parent's watches.
  if (queue_ >= 0 && ForkedSince(owner_)) {
    views_.clear();
    (void)platform::Files().Close(queue_);  // the parent's instance lives on in the parent
    queue_ = -1;
  }
  if (!fresh) {
    AreaView* view = queue_ >= 0 ? Find(dirStat) : nullptr;
    if (view != nullptr) return view;
  }
  if (!OpenQueue() || !Drain()) return nullptr;
  AreaView* view = Find(dirStat);
  if (view == nullptr) view = Create(dir, dirStat);
  if (view == nullptr) return nullptr;
  view->lastUse_ = ++clock_;
  if (!view->Settle()) {
    Drop(view->watch_, true);
    return nullptr;
  }
  return view;
}

int AreaViews::LinkMessage(const platform::FileStat& dirStat, const std::string& to,
                           const std::function<int()>& link) {
  // Under the lock, so that no other thread of this process drains the
  // queue between the link and the note of its event.
  std::lock_guard<std::mutex> lock(mu_);
  const int err = link();
  if (err != 0 || queue_ < 0 || ForkedSince(owner_)) return err;
  if (AreaView* view = Find(dirStat); view != nullptr && Searched(to)) {
    view->SetState(to, MessageNumberOfName(to), AreaView::State::kRegular);
    ++view->own_[to];
  }
  return err;
}

std::shared_ptr<DirHandle> AreaViews::HandleOf(const platform::FileStat& dirStat) {
  std::lock_guard<std::mutex> lock(mu_);
  if (queue_ < 0 || ForkedSince(owner_)) return nullptr;
  AreaView* view = Find(dirStat);
  return view != nullptr ? view->dir_ : nullptr;
}

bool AreaViews::Available() {
  std::lock_guard<std::mutex> lock(mu_);
  return !declined_;
}

void AreaViews::Reset() {
  std::lock_guard<std::mutex> lock(mu_);
  Close();
}

void AreaViews::Close() {
  // Closing the queue ends all its watches; no RemoveWatch, which in a
  // forked child would remove the parent's.
  views_.clear();
  // A queue is only read: a failed close loses nothing.
  if (queue_ >= 0) (void)platform::Files().Close(queue_);
  queue_ = -1;
  declined_ = false;
}

bool AreaViews::OpenQueue() {
  if (queue_ >= 0) return true;
  if (declined_) return false;
  const int err = platform::Files().OpenWatchQueue(&queue_);
  if (err != 0) {
    queue_ = -1;
    declined_ = err == ENOSYS;  // no notification here: do not ask again
    return false;
  }
  owner_ = ProcessGeneration();
  return true;
}

AreaView* AreaViews::Find(const platform::FileStat& dirStat) {
  for (auto& v : views_) {
    if (v->device_ == dirStat.device && v->inode_ == dirStat.inode) return v.get();
  }
  return nullptr;
}

AreaView* AreaViews::Create(int dir, const platform::FileStat& dirStat) {
  auto view = std::make_unique<AreaView>();
  view->device_ = dirStat.device;
  view->inode_ = dirStat.inode;
  // A descriptor of the view's own, for as long as the view lives.
  int fd = -1;
  if (platform::Files().Open(dir, ".", O_RDONLY | O_DIRECTORY, 0, &fd) != 0) return nullptr;
  view->dir_ = std::make_shared<DirHandle>(fd);
  std::uint64_t type = 0;
  if (platform::Files().FileSystemType(view->fd(), &type) != 0 || !IsLocalFileSystem(type)) return nullptr;
  if (platform::Files().AddWatch(queue_, view->fd(), &view->watch_) != 0) return nullptr;  // watch limit: ask
  if (!view->Seed()) {
    // A watch left behind only queues events that no view takes.
    (void)platform::Files().RemoveWatch(queue_, view->watch_);
    return nullptr;
  }
  if (views_.size() >= kMaxViews) DropLeastRecent();
  views_.push_back(std::move(view));
  return views_.back().get();
}

// Reads every queued event; false when the queue cannot be read.
bool AreaViews::Drain() {
  std::vector<platform::WatchEvent> events;
  if (platform::Files().ReadWatchEvents(queue_, &events) != 0) {
    Close();
    return false;
  }
  for (const platform::WatchEvent& ev : events) {
    switch (ev.kind) {
      case platform::WatchEvent::Kind::kOverflow:
        // Events were lost: every view is in doubt. A new queue starts
        // clean; the views are seeded again as they are asked for.
        Close();
        return OpenQueue();
      case platform::WatchEvent::Kind::kWatchEnded:
        // A moved directory keeps its watch: remove it, so that the
        // directory, watched again, starts a view afresh.
        Drop(ev.watch, true);
        break;
      case platform::WatchEvent::Kind::kEntryChanged:
        if (!Searched(ev.name)) break;
        for (auto& v : views_) {
          if (v->watch_ != ev.watch) continue;
          if (auto own = v->own_.find(ev.name); own != v->own_.end()) {
            if (--own->second == 0) v->own_.erase(own);
            continue;
          }
          v->dirty_.insert(ev.name);
        }
        break;
    }
  }
  return true;
}

void AreaViews::Drop(int watch, bool removeWatch) {
  for (auto it = views_.begin(); it != views_.end();) {
    if ((*it)->watch_ == watch) {
      it = views_.erase(it);
    } else {
      ++it;
    }
  }
  // As in Create: a watch left behind only queues events that no view takes.
  if (removeWatch && watch >= 0 && queue_ >= 0) (void)platform::Files().RemoveWatch(queue_, watch);
}

void AreaViews::DropLeastRecent() {
  auto oldest = views_.begin();
  for (auto it = views_.begin(); it != views_.end(); ++it) {
    if ((*it)->lastUse_ < (*oldest)->lastUse_) oldest = it;
  }
  if (oldest != views_.end()) Drop((*oldest)->watch_, true);
}

}  // namespace storedmsg
