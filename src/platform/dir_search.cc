/*
 * Finds the directory entries that fit a DOS pattern and an attribute mask, one per call. A plain
 * name is resolved directly, while a pattern with wildcards opens a directory that FindNext and
 * Advance then read through stream_. The end of the entries or a failed read calls Stop, after
 * which FindNext reports kNoMoreFiles until a new search starts. lastErrno_ keeps the host error
 * behind a failing result.
 */
#include <fcntl.h>

#include <cerrno>

#include "platform/context.h"
#include "platform/dos_files.h"
#include "platform/dos_path_detail.h"

namespace platform {

namespace {

constexpr std::uint8_t kMaskedKinds = kAttrHidden | kAttrSystem | kAttrDirectory;

// An entry passes when each of its hidden, system and directory bits is also in the mask. With
// mask 0 a hidden file is refused; with kAttrHidden both hidden and ordinary files pass. Other
// attribute bits have no say.
bool MaskAdmits(std::uint8_t mask, std::uint8_t attr) { return (attr & kMaskedKinds & ~mask) == 0; }

std::string JoinHost(const std::string& dir, const std::string& name) {
  return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

}  // namespace

DirSearch::~DirSearch() { Stop(); }

void DirSearch::Stop() {
  stream_.reset();
  // Closes only a directory this search opened; a descriptor handed to FindFirstIn stays open for
  // its caller.
  if (ownsDir_ && dir_ >= 0) (void)Files().Close(dir_);
  dir_ = -1;
  ownsDir_ = false;
}

ResultCode DirSearch::Start(std::string_view pattern, std::uint8_t mask, bool wantSize) {
  Stop();
  dirHost_.clear();
  current_ = SearchEntry{};
  mask_ = mask;
  wantSize_ = wantSize;
  pattern_ = std::string(pattern);
  lastErrno_ = 0;
  // The pattern is empty when the path ends with its directory part, and then there is nothing to
  // look for.
  return pattern_.empty() ? support::kNoMoreFiles : support::kOk;
}

ResultCode DirSearch::FindFirst(std::string_view dosPattern, std::uint8_t mask, bool wantSize) {
  return FindFirstIn(kCurrentDirectory, dosPattern, mask, wantSize);
}

ResultCode DirSearch::FindFirstIn(int dir, std::string_view dosPattern, std::uint8_t mask,
                                  bool wantSize) {
  const std::string_view dirPart = DosDirectoryPart(dosPattern);
  if (const ResultCode rc = Start(dosPattern.substr(dirPart.size()), mask, wantSize)) return rc;
  base_ = dir;

  // A plain name needs no directory read: resolve it and judge its attributes.
  if (!detail::HasWildcard(pattern_)) {
    std::string host;
    FileStat st;
    const ResultCode rc = detail::ResolveEntryIn(dir, dosPattern, &host, &st, &lastErrno_);
    if (rc == support::kFileNotFound) {
      lastErrno_ = 0;  // nothing matches: no failure
      return support::kNoMoreFiles;
    }
    if (rc != support::kOk) return rc;
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole string is the
    // name.
    const std::string name = host.substr(host.find_last_of('/') + 1);
    const std::uint8_t attr = detail::AttributesOf(name, st);
    if (!MaskAdmits(mask_, attr)) return support::kNoMoreFiles;
    current_ = SearchEntry{name, host, attr, wantSize_ ? st.size : 0};
    // dir_ is still -1 here, so the following FindNext reports kNoMoreFiles: a plain name matches
    // at most once.
    return support::kOk;
  }

  // An open directory is read as it is.
  if (dirPart.empty() && dir != kCurrentDirectory) {
    // Borrowed, so ownsDir_ stays false. dirHost_ stays empty too, which makes hostPath the bare
    // entry name.
    dir_ = dir;
    return FindNext();
  }
  std::string dirHost;
  FileStat st;
  ResultCode rc = detail::ResolveEntryIn(dir, dirPart, &dirHost, &st, &lastErrno_);
  // A missing directory is a path error, unlike a missing plain name above, which just matches
  // nothing.
  if (rc == support::kFileNotFound) return support::kPathNotFound;
  if (rc != support::kOk) return rc;
  if (st.type != EntryType::kDirectory) {
    lastErrno_ = ENOTDIR;
    return support::kPathNotFound;
  }
  const int err = Files().Open(dir, dirHost, O_RDONLY | O_DIRECTORY, 0, &dir_);
  if (err != 0) {
    dir_ = -1;
    lastErrno_ = err;
    return err == ENOENT || err == ENOTDIR ? support::kPathNotFound : DosErrorFromErrno(err);
  }
  ownsDir_ = true;
  dirHost_ = dirHost;
  return FindNext();
}

ResultCode DirSearch::FindNext() {
  if (dir_ < 0) return support::kNoMoreFiles;
  // The stream is opened on the first read and kept, so later calls go on after the last entry
  // returned.
  if (!stream_) {
    const int err = Files().OpenDir(dir_, ".", &stream_);
    if (err != 0) {
      Stop();
      lastErrno_ = err;
      return err == ENOENT || err == ENOTDIR ? support::kPathNotFound : DosErrorFromErrno(err);
    }
  }
  return Advance();
}

ResultCode DirSearch::Advance() {
  DirEntry e;
  for (;;) {
    bool end = false;
    const int err = stream_->Next(&e, &end);
    if (err != 0 || end) {
      Stop();
      lastErrno_ = err;
      return err != 0 ? DosErrorFromErrno(err) : support::kNoMoreFiles;
    }
    if (!WildcardMatch(pattern_, e.name)) continue;
    FileStat st;
    st.type = e.type;
    // The directory read's type answers the mask; only links, unknown types
    // and size requests cost a stat.
    const bool needStat = wantSize_ || e.type == EntryType::kUnknown || e.type == EntryType::kSymlink;
    if (needStat) {
      const int statErr = Files().Stat(dir_, e.name, /*followLinks=*/true, &st);
      if (statErr == ENOENT || statErr == ELOOP) continue;  // a link to nowhere: no entry
      if (statErr != 0) {
        // Skipping the entry would hide a message from the scan.
        Stop();
        lastErrno_ = statErr;
        return DosErrorFromErrno(statErr);
      }
    }
    const std::uint8_t attr = detail::AttributesOf(e.name, st);
    if (!MaskAdmits(mask_, attr)) continue;
    current_.name = e.name;
    current_.hostPath = JoinHost(dirHost_, e.name);
    current_.attr = attr;
    current_.size = wantSize_ ? st.size : 0;
    return support::kOk;
  }
}

// Goes together with EntryName: while a directory is open the pair is dir_ and the bare name,
// otherwise base_ and the host path. Read both before the next FindNext, which may close dir_ and
// so change the pair.
int DirSearch::EntryDir() const { return dir_ >= 0 ? dir_ : base_; }

const std::string& DirSearch::EntryName() const { return dir_ >= 0 ? current_.name : current_.hostPath; }

}  // namespace platform
