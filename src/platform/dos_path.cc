// Case-insensitive mapping of DOS-form paths onto the host file system.

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/case_forms.h"
#include "platform/context.h"
#include "platform/dos_files.h"
#include "platform/dos_path_detail.h"

namespace platform {

namespace detail {

namespace {

/// Components of a DOS-form path; "\" and "/" both separate, empty ones vanish.
struct SplitPath {
  bool absolute = false;
  std::vector<std::string> parts;
};

SplitPath Split(std::string_view dosPath) {
  SplitPath p;
  p.absolute = !dosPath.empty() && (dosPath[0] == '\\' || dosPath[0] == '/');
  std::string part;
  for (char c : dosPath) {
    if (c == '\\' || c == '/') {
      if (!part.empty()) p.parts.push_back(std::move(part));
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) p.parts.push_back(std::move(part));
  return p;
}

/// "" stands for the current directory, so relative results stay relative.
std::string Join(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  if (dir.back() == '/') return dir + std::string(name);
  return dir + "/" + std::string(name);
}

std::string HostOf(const std::string& dir) { return dir.empty() ? std::string(".") : dir; }

std::string JoinFirst(const SplitPath& p, std::size_t n) {
  std::string s = p.absolute ? "/" : "";
  for (std::size_t i = 0; i < n; ++i) s = Join(s, p.parts[i]);
  return s;
}

/// Stat of a candidate (relative to `base`): 0 found, 2 not there, 3 not a
/// directory on the way, else the DOS code of the failure; *err its errno.
ResultCode StatCandidate(int base, const std::string& host, FileStat* st, int* err) {
  *err = Files().Stat(base, HostOf(host), /*followLinks=*/true, st);
  if (*err == 0) return support::kOk;
  if (*err == ENOENT) return support::kFileNotFound;
  if (*err == ENOTDIR) return support::kPathNotFound;
  return DosErrorFromErrno(*err);
}

/// The first of `names` (sorted) inside `dir` that exists.
ResultCode FirstExisting(int base, const std::string& dir, const std::vector<std::string>& names,
                         std::string* host, FileStat* st, int* err) {
  for (const std::string& n : names) {
    const std::string candidate = Join(dir, n);
    const ResultCode rc = StatCandidate(base, candidate, st, err);
    if (rc == support::kOk) {
      *host = candidate;
      return support::kOk;
    }
    // A name that cannot be examined is no proof of absence: a create
    // would add a second file of the same name in another case.
    if (rc != support::kFileNotFound && rc != support::kPathNotFound) return rc;
  }
  *err = ENOENT;
  return support::kFileNotFound;
}

/// The entry `name` inside the resolved directory `dir`: the first
/// case-insensitive match in byte order that exists (a dangling link does not).
ResultCode FindInDirectory(int base, const std::string& dir, std::string_view name,
                           std::string* host, FileStat* st, int* err) {
  // A few stats cost less than reading a directory of thousands of entries.
  const std::vector<std::string> variants = CaseForms(name);
  if (!variants.empty()) return FirstExisting(base, dir, variants, host, st, err);
  std::unique_ptr<DirStream> stream;
  *err = Files().OpenDir(base, HostOf(dir), &stream);
  if (*err != 0) return *err == ENOENT || *err == ENOTDIR ? support::kPathNotFound : DosErrorFromErrno(*err);
  std::vector<std::string> matches;  // only the case variants of one name
  DirEntry e;
  bool end = false;
  while ((*err = stream->Next(&e, &end)) == 0 && !end)
    if (SameNameIgnoringCase(e.name, name)) matches.push_back(e.name);
  if (*err != 0) return DosErrorFromErrno(*err);
  std::sort(matches.begin(), matches.end());
  return FirstExisting(base, dir, matches, host, st, err);
}

/// The first n components of p, resolved relative to `base`; *err the errno
/// behind a failure.
ResultCode ResolveFirst(int base, const SplitPath& p, std::size_t n, std::string* host,
                        FileStat* st, int* err) {
  if (n == 0) {
    host->assign(p.absolute ? 1 : 0, '/');
    return StatCandidate(base, *host, st, err);
  }
  // Fast path: the name as given, then with its last component in lower case.
  const std::string parentAsGiven = JoinFirst(p, n - 1);
  const std::string& last = p.parts[n - 1];
  const std::string lower = LowerAscii(last);
  std::string candidate = Join(parentAsGiven, last);
  ResultCode rc = StatCandidate(base, candidate, st, err);
  if (rc == support::kOk || (rc != support::kFileNotFound && rc != support::kPathNotFound)) {
    if (rc == support::kOk) *host = candidate;
    return rc;
  }
  if (lower != last) {
    candidate = Join(parentAsGiven, lower);
    rc = StatCandidate(base, candidate, st, err);
    if (rc == support::kOk) *host = candidate;
    if (rc == support::kOk || (rc != support::kFileNotFound && rc != support::kPathNotFound))
      return rc;
  }

  std::string parent;
  FileStat parentStat;
  rc = ResolveFirst(base, p, n - 1, &parent, &parentStat, err);
  if (rc == support::kFileNotFound) return support::kPathNotFound;
  if (rc != support::kOk) return rc;
  if (parentStat.type != EntryType::kDirectory) {
    *err = ENOTDIR;
    return support::kPathNotFound;
  }
  if (parent != parentAsGiven) {
    for (const std::string* name : {&last, &lower}) {
      candidate = Join(parent, *name);
      int ignored = 0;  // a failure here is told by the search below
      if (StatCandidate(base, candidate, st, &ignored) == support::kOk) {
        *host = candidate;
        return support::kOk;
      }
    }
  }
  return FindInDirectory(base, parent, last, host, st, err);
}

}  // namespace

bool HasWildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

std::vector<std::string> FastCandidates(std::string_view dosPath) {
  const SplitPath p = Split(dosPath);
  std::vector<std::string> out;
  if (p.parts.empty()) return out;
  const std::string parent = JoinFirst(p, p.parts.size() - 1);
  const std::string& last = p.parts.back();
  out.push_back(HostOf(Join(parent, last)));
  const std::string lower = LowerAscii(last);
  if (lower != last) out.push_back(HostOf(Join(parent, lower)));
  return out;
}

ResultCode ResolveEntryIn(int dir, std::string_view dosPath, std::string* hostPath, FileStat* st,
                          int* err) {
  const SplitPath p = Split(dosPath);
  std::string host;
  int e = 0;
  const ResultCode rc = ResolveFirst(dir, p, p.parts.size(), &host, st, &e);
  if (rc == support::kOk) *hostPath = HostOf(host);
  if (err != nullptr) *err = rc == support::kOk ? 0 : e;
  return rc;
}

std::uint8_t AttributesOf(std::string_view name, const FileStat& st) {
  std::uint8_t attr = 0;
  if (!name.empty() && name[0] == '.') attr |= kAttrHidden;
  switch (st.type) {
    case EntryType::kRegular: attr |= kAttrArchive; break;
    case EntryType::kDirectory: attr |= kAttrDirectory; break;
    default: attr |= kAttrSystem; break;
  }
  if (!st.ownerWritable) attr |= kAttrReadOnly;
  return attr;
}

}  // namespace detail

std::string_view DosDirectoryPart(std::string_view dosPath) {
  const std::size_t cut = dosPath.find_last_of("\\/");
  return cut == std::string_view::npos ? std::string_view() : dosPath.substr(0, cut + 1);
}

ResultCode ResolveExisting(std::string_view dosPath, std::string* hostPath, int* err) {
  FileStat st;
  return detail::ResolveEntryIn(kCurrentDirectory, dosPath, hostPath, &st, err);
}

ResultCode ResolveForCreate(std::string_view dosPath, std::string* hostPath) {
  return ResolveForCreateIn(kCurrentDirectory, dosPath, hostPath);
}

ResultCode ResolveForCreateIn(int dir, std::string_view dosPath, std::string* hostPath, int* err) {
  int ignored = 0;
  int& e = err != nullptr ? *err : ignored;
  e = 0;
  const std::string_view dirPart = DosDirectoryPart(dosPath);
  const std::string_view name = dosPath.substr(dirPart.size());
  if (name.empty() || name == "." || name == "..") return support::kPathNotFound;
  std::string hostDir;
  if (!dirPart.empty()) {
    FileStat st;
    const ResultCode rc = detail::ResolveEntryIn(dir, dirPart, &hostDir, &st, &e);
    if (rc == support::kFileNotFound || rc == support::kPathNotFound) return support::kPathNotFound;
    if (rc != support::kOk) return rc;
    if (st.type != EntryType::kDirectory) {
      e = ENOTDIR;
      return support::kPathNotFound;
    }
  }
  // An existing entry of any case is reused; otherwise the lower-case name.
  std::string existing;
  FileStat st;
  const std::string full = hostDir.empty() ? std::string(name) : detail::Join(hostDir, name);
  const ResultCode rc = detail::ResolveEntryIn(dir, full, &existing, &st, &e);
  if (rc == support::kOk) {
    *hostPath = existing;
    return support::kOk;
  }
  if (rc != support::kFileNotFound) return rc;
  e = 0;
  *hostPath = hostDir.empty() ? LowerAscii(name) : detail::Join(hostDir, LowerAscii(name));
  return support::kOk;
}

}  // namespace platform
