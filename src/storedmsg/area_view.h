#pragma once
// Views of the message files of area directories, each seeded by one
// directory read and kept current by the file system's change notification,
// so that numbering a new message and finding a message's file need no
// directory read and no failed lookups.
//
// A view answers exactly what a fresh "*.MSG" scan (mask 21h) of the
// directory and a stat of each case form of a message's name would find at
// the moment of the question, or it declines and the caller asks the
// directory. Why draining the notification queue gives exactness: the
// kernel queues a directory's change event inside the very syscall that
// changes the entry (create, link, symlink, mknod, mkdir, unlink, rmdir,
// rename), before that syscall returns. So every change that another
// process completed before our call is already in our queue, and one read
// of the whole queue sees all of them. The view does not trust the event
// kinds: an event only marks its name for a fresh lstat at answer time, so
// order, duplicates and coalescing do not matter. Symbolic links are
// stat'ed at every answer, since a link's target can change without any
// event in this directory. On queue overflow, or when the watched directory
// is deleted or moved, the view is dropped and seeded again; on network and
// FUSE file systems (changes made by other hosts send no events), when the
// file system declines watches, and whenever a step fails, the caller asks
// the directory. The exclusive publish of the writer stays the final guard.
//
// Every call goes through the FileSystem of the context, so the fault seam
// fails them like any other. Each view holds a descriptor of its directory
// and its watch between calls, for as long as the process lives (at most
// kMaxViews of them) or until the file system is replaced.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/file_system.h"

namespace storedmsg {

class AreaView;

/// A descriptor of an open directory, closed when its last holder lets go:
/// an operation may work inside a view's directory while the view goes.
class DirHandle {
 public:
  explicit DirHandle(int fd) : fd_(fd) {}
  ~DirHandle();
  DirHandle(const DirHandle&) = delete;
  DirHandle& operator=(const DirHandle&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

class AreaViews {
 public:
  static constexpr std::size_t kMaxViews = 8;

  AreaViews();
  ~AreaViews();
  AreaViews(const AreaViews&) = delete;
  AreaViews& operator=(const AreaViews&) = delete;

  /// The highest number at most `atMost` among the message files of the
  /// open directory `dir` (whose stat is `dirStat`), nullopt in *highest
  /// when there is none; false when the view cannot answer. With `fresh`
  /// the change queue is read first, as every operation's first question
  /// must; a later question of the same operation is answered as of then.
  bool Highest(int dir, const platform::FileStat& dirStat, bool fresh, std::int32_t atMost,
               std::optional<std::int32_t>* highest);
  /// The case forms of "n.MSG" in `dir` that are message files (regular
  /// files or links to them), in byte order; false when the view cannot answer.
  bool FilesOf(int dir, const platform::FileStat& dirStat, bool fresh, std::int32_t n,
               std::vector<std::string>* names);

  /// Calls visit(name, number) for every message file of `dir`, in no
  /// particular order; false (before any call) when the view cannot answer.
  bool ForEach(int dir, const platform::FileStat& dirStat, bool fresh,
               const std::function<void(const std::string&, std::int32_t)>& visit);

  /// Runs `link`, which gives a file the new name `to` in the directory
  /// with the identity `dirStat`,
  /// and, where a view holds the directory, enters the new message file
  /// in it at once: the event the link queues is then known for this
  /// process's own and costs no lstat at the next answer. Returns errno.
  int LinkMessage(const platform::FileStat& dirStat, const std::string& to,
                  const std::function<int()>& link);

  /// The descriptor a view holds of the directory with this identity (a
  /// stat of it by path), so that an operation need not open it again;
  /// null when no view holds one.
  std::shared_ptr<DirHandle> HandleOf(const platform::FileStat& dirStat);
  /// Whether views may be had at all (the file system has change notification).
  bool Available();

  /// Drops every view, its descriptor and watch, and the queue.
  void Reset();

 private:
  /// Puts a question to the view of `dir` under the lock; a view that
  /// cannot answer is dropped.
  template <typename Question>
  bool Ask(int dir, const platform::FileStat& dirStat, bool fresh, Question question);
  /// The view of `dir`, up to date; null when it cannot answer.
  AreaView* Get(int dir, const platform::FileStat& dirStat, bool fresh);
  bool OpenQueue();
  bool Drain();
  void Close();
  AreaView* Find(const platform::FileStat& dirStat);
  AreaView* Create(int dir, const platform::FileStat& dirStat);
  void Drop(int watch, bool removeWatch);
  void DropLeastRecent();

  std::mutex mu_;
  int queue_ = -1;
  std::uint64_t owner_ = 0;  // the fork generation that opened the queue
  bool declined_ = false;  // the file system has no change notification
  std::uint64_t clock_ = 0;
  std::vector<std::unique_ptr<AreaView>> views_;
};

/// One directory's message files, as of the last drain.
class AreaView {
 public:

  /// The highest number at most `atMost` among the message files; nullopt
  /// in *highest when there is none. False when a link cannot be examined
  /// (a scan would break off there).
  bool Highest(std::int32_t atMost, std::optional<std::int32_t>* highest);
  /// The case forms of "n.MSG" that are message files (regular files or
  /// links to them), in byte order. False as for Highest.
  bool FilesOf(std::int32_t n, std::vector<std::string>* names);
  /// Every message file; false, before any call, as for Highest.
  bool ForEach(const std::function<void(const std::string&, std::int32_t)>& visit);

 private:
  friend class AreaViews;
  enum class State : std::uint8_t { kAbsent, kRegular, kLink };

  void SetState(const std::string& name, std::optional<std::int32_t> number, State state);
  bool Refresh(const std::string& name);
  bool Seed();
  /// Refreshes every name marked by an event since the last answer.
  bool Settle();
  /// Whether the link leads to a regular file now; false when it cannot be told.
  bool LinkIsRegular(const std::string& name, bool* regular);

  std::uint64_t device_ = 0;
  std::uint64_t inode_ = 0;
  int watch_ = -1;
  std::shared_ptr<DirHandle> dir_;
  int fd() const { return dir_->fd(); }
  std::uint64_t lastUse_ = 0;
  // Regular message files "N.msg" in any case (N 0-65535 in plain decimal)
  // are one bit each: bit k of compact_[N] for the k-th case form of "msg",
  // so the view's memory does not grow with the area. Other message files
  // are kept by name.
  std::vector<std::uint8_t> compact_;
  std::int32_t compactTop_ = -1;  // highest N with a bit set
  std::unordered_map<std::string, std::int32_t> named_;
  std::map<std::int32_t, std::uint32_t> namedNumbers_;  // number -> names
  // Every symbolic link the pattern matches, hidden or not: the scan stats
  // each, and a stat that fails for another reason than a missing target
  // breaks the scan off; the view then declines as well.
  std::unordered_map<std::string, std::optional<std::int32_t>> links_;
  std::unordered_set<std::string> dirty_;
  // Events still to come for this process's own links (LinkMessage): each
  // swallows the first event of its name. Any other event of the name marks
  // it dirty as usual, so a change after the link is always refreshed.
  std::unordered_map<std::string, int> own_;
};

/// The process's views, made on first use and reset whenever the context's
/// file system is replaced (their descriptors and watches belong to it).
AreaViews& Views();

}  // namespace storedmsg
