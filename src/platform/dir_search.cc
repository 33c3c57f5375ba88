#include <cerrno>

#include "platform/dos_files.h"
#include "platform/dos_path_detail.h"

namespace platform {

namespace {

constexpr std::uint8_t kMaskedKinds = kAttrHidden | kAttrSystem | kAttrDirectory;

bool MaskAdmits(std::uint8_t mask, std::uint8_t attr) { return (attr & kMaskedKinds & ~mask) == 0; }

std::string JoinHost(const std::string& dir, const std::string& name) {
  return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

}  // namespace

DirSearch::~DirSearch() = default;

ResultCode DirSearch::FindFirst(std::string_view dosPattern, std::uint8_t mask, bool wantSize) {
  dir_.reset();
  current_ = SearchEntry{};
  mask_ = mask;
  wantSize_ = wantSize;
  const std::string_view dirPart = DosDirectoryPart(dosPattern);
  pattern_ = std::string(dosPattern.substr(dirPart.size()));
  if (pattern_.empty()) return support::kNoMoreFiles;

  // A plain name needs no directory read: resolve it and judge its attributes.
  if (!detail::HasWildcard(pattern_)) {
    std::string host;
    FileStat st;
    const ResultCode rc = detail::ResolveEntry(dosPattern, &host, &st);
    if (rc == support::kFileNotFound) return support::kNoMoreFiles;
    if (rc != support::kOk) return rc;
    const std::string name = host.substr(host.find_last_of('/') + 1);
    const std::uint8_t attr = detail::AttributesOf(name, st);
    if (!MaskAdmits(mask_, attr)) return support::kNoMoreFiles;
    current_ = SearchEntry{name, host, attr, wantSize_ ? st.size : 0};
    return support::kOk;
  }

  FileStat st;
  ResultCode rc = detail::ResolveEntry(dirPart, &dirHost_, &st);
  if (rc == support::kFileNotFound) return support::kPathNotFound;
  if (rc != support::kOk) return rc;
  if (st.type != EntryType::kDirectory) return support::kPathNotFound;
  const int err = Files().OpenDir(dirHost_, &dir_);
  if (err != 0) return err == ENOENT || err == ENOTDIR ? support::kPathNotFound : DosErrorFromErrno(err);
  return Advance();
}

ResultCode DirSearch::FindNext() {
  if (!dir_) return support::kNoMoreFiles;
  return Advance();
}

ResultCode DirSearch::Advance() {
  DirEntry e;
  for (;;) {
    bool end = false;
    const int err = dir_->Next(&e, &end);
    if (err != 0 || end) {
      dir_.reset();
      return err != 0 ? DosErrorFromErrno(err) : support::kNoMoreFiles;
    }
    if (!WildcardMatch(pattern_, e.name)) continue;
    FileStat st;
    st.type = e.type;
    const std::string host = JoinHost(dirHost_, e.name);
    // The directory read's type answers the mask; only links, unknown types
    // and size requests cost a stat.
    const bool needStat = wantSize_ || e.type == EntryType::kUnknown || e.type == EntryType::kSymlink;
    if (needStat) {
      const int statErr = Files().Stat(host, &st);
      if (statErr == ENOENT || statErr == ELOOP) continue;  // a link to nowhere: no entry
      if (statErr != 0) {
        // Skipping the entry would hide a message from the scan.
        dir_.reset();
        return DosErrorFromErrno(statErr);
      }
    }
    const std::uint8_t attr = detail::AttributesOf(e.name, st);
    if (!MaskAdmits(mask_, attr)) continue;
    current_.name = e.name;
    current_.hostPath = host;
    current_.attr = attr;
    current_.size = wantSize_ ? st.size : 0;
    return support::kOk;
  }
}

}  // namespace platform
