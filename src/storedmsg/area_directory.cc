/*
 * Holds one area directory open and answers which file is message N and which number is highest.
 * Open tries likely spellings of the path first and falls back to the full resolver, while Adopt
 * and Own take a descriptor that is already open. Questions go to the shared view when the
 * directory's stat is known, and to stats or a scan of the directory itself when the view
 * declines. On a closed object the lookups by number report a missing path, but HighestNumber
 * gives 1.
 */
#include "storedmsg/area_directory.h"

#include <fcntl.h>

#include <cassert>
#include <cerrno>
#include <vector>

#include "storedmsg/area_view.h"
#include "platform/case_forms.h"
#include "platform/context.h"
#include "platform/dos_files.h"
#include "platform/dos_path_detail.h"
#include "storedmsg/message_name.h"
#include "platform/shared_file_access.h"

namespace storedmsg {

using support::ResultCode;
using support::Status;

// Closes only a descriptor that Open or Own left here: a shared one belongs to the view's handle,
// an adopted one to the caller.
AreaDirectory::~AreaDirectory() {
  // Only read through: a failed close loses nothing.
  if (dir_ >= 0 && !shared_ && !adopted_) (void)platform::Files().Close(dir_);
}

void AreaDirectory::Adopt(int fd) {
  assert(!IsOpen() && "Adopt on an open AreaDirectory");
  dir_ = fd;
  adopted_ = true;
}

// Unlike Adopt, leaves adopted_ false, which is what makes the destructor close fd. Without
// asserts a second call would overwrite dir_ and leak the first descriptor.
void AreaDirectory::Own(int fd) {
  assert(!IsOpen() && "Own on an open AreaDirectory");
  dir_ = fd;
}

// False is no verdict on the path: dir_ is still -1 and Open goes on to the resolver, which finds
// the error to report.
bool AreaDirectory::OpenByFastPath(std::string_view dosDir) {
  const bool viewed = Views().Available();
  for (const std::string& candidate : platform::detail::FastCandidates(dosDir)) {
    if (viewed) {
      // A stat tells which directory the path names now; where a view holds
      // that directory open, its descriptor serves: no open, no close.
      platform::FileStat st;
      const int err = platform::Files().Stat(platform::kCurrentDirectory, candidate, /*followLinks=*/true, &st);
      if (err == ENOENT) continue;
      if (err != 0 || st.type != platform::EntryType::kDirectory) return false;  // the resolver tells what it is
      // The assignment is the test: a null handle falls through to an ordinary open. Keeping
      // shared_ holds a reference to the handle whose descriptor dir_ borrows, and the stat just
      // taken spares ViewReady its own.
      if ((shared_ = Views().HandleOf(st))) {
        dir_ = shared_->fd();
        stat_ = st;
        statDone_ = statOk_ = true;
        return true;
      }
    }
    const int err = platform::Files().Open(platform::kCurrentDirectory, candidate, O_RDONLY | O_DIRECTORY, 0, &dir_);
    if (err == 0) return true;
    // IsOpen and the destructor go by dir_ alone, so a failed open must leave it at -1.
    dir_ = -1;
    if (err != ENOENT) return false;
  }
  return false;
}

Status AreaDirectory::Open(std::string_view dosDir) {
  assert(!IsOpen() && "Open on an open AreaDirectory");
  if (!dosDir.empty() && OpenByFastPath(dosDir)) return {};
  std::string host;
  int err = 0;
  const ResultCode rc = dosDir.empty() ? support::kOk : platform::ResolveExisting(dosDir, &host, &err);
  const std::string step = "finding " + std::string(dosDir);
  // What was looked for is a directory, so "file not found" becomes "path not found".
  if (rc == support::kFileNotFound) return Status(support::kPathNotFound, err, step);
  if (rc != support::kOk) return Status(rc, err, step);
  err = platform::Files().Open(platform::kCurrentDirectory, host.empty() ? "." : host,
                               O_RDONLY | O_DIRECTORY, 0, &dir_);
  if (err != 0) {
    dir_ = -1;
    const ResultCode code =
        err == ENOENT || err == ENOTDIR ? support::kPathNotFound : platform::DosErrorFromErrno(err);
    return Status(code, err, "opening " + std::string(dosDir));
  }
  return {};
}

namespace {

/// Whether a stat error means "no message file under this name": missing,
/// a link to nowhere, a loop.
bool NoEntry(int err) { return err == ENOENT || err == ELOOP || err == ENOTDIR; }

}  // namespace

Status AreaDirectory::MessageFile(std::int32_t n, std::string* name) {
  const std::string step = "looking up message " + std::to_string(n);
  if (dir_ < 0) return Status(support::kPathNotFound, 0, step);
  std::vector<std::string> names;
  // The order matters: ViewReady fills stat_ before it is passed on, and Fresh, which uses up the
  // operation's first question, runs only if the view is really asked.
  if (ViewReady() && Views().FilesOf(dir_, stat_, Fresh(), n, &names)) {
    if (names.empty()) return Status(support::kFileNotFound, 0, step);
    *name = names.front();
    return {};
  }
  // The first form that is a regular file wins; a directory called "5.MSG" is passed over and the
  // next form tried.
  for (const std::string& form : platform::CaseForms(MessageFileName(n))) {
    platform::FileStat st;
    const int err = platform::Files().Stat(dir_, form, /*followLinks=*/true, &st);
    if (err == 0 && st.type == platform::EntryType::kRegular) {
      *name = form;
      return {};
    }
    // A name that cannot be examined is no proof of absence.
    if (err != 0 && !NoEntry(err)) return Status(platform::DosErrorFromErrno(err), err, "examining " + form);
  }
  return Status(support::kFileNotFound, 0, step);
}

Status AreaDirectory::BindMessage(platform::BlockFile& f, std::int32_t n) {
  std::string name;
  Status s = MessageFile(n, &name);
  if (s.ok()) BindFileIn(f, dir_, name);
  return s;
}

Status AreaDirectory::ForEachMessage(
    const std::function<void(const std::string& name, std::int32_t number)>& visit) {
  if (dir_ < 0) return Status(support::kPathNotFound, 0, "reading the directory");
  if (ViewReady() && Views().ForEach(dir_, stat_, Fresh(), visit)) return {};
  return ScanMessages(visit);
}

Status AreaDirectory::ScanMessages(
    const std::function<void(const std::string& name, std::int32_t number)>& visit) {
  platform::DirSearch search;
  ResultCode rc = search.FindFirstIn(dir_, kMessagePattern, kMessageSearchMask);
  for (; rc == support::kOk; rc = search.FindNext()) {
    if (auto n = MessageNumberOfName(search.Current().name)) visit(search.Current().name, *n);
  }
  if (rc == support::kNoMoreFiles) return {};
  return Status(rc, search.LastErrno(), "reading the directory");
}

support::Result<std::int32_t> AreaDirectory::HighestNumber() {
  if (auto viewed = ViewedHighestNumber()) return *viewed;
  return ScanHighestNumber();
}

std::optional<std::int32_t> AreaDirectory::ViewedHighestNumber() {
  std::optional<std::int32_t> viewed;
  if (dir_ < 0 || !ViewReady() ||
      !Views().Highest(dir_, stat_, Fresh(), kHighestWritableNumber, &viewed))
    return std::nullopt;
  // An empty answer here means the view knows of no message, not that it declined: empty or 1
  // gives 1, 7 gives 7.
  return viewed && *viewed > 1 ? *viewed : 1;
}

support::Result<std::int32_t> AreaDirectory::ScanHighestNumber() {
  if (dir_ < 0) return 1;  // a missing directory holds no messages
  std::int32_t highest = 1;
  if (Status s = ScanMessages([&highest](const std::string&, std::int32_t n) {
        // Numbers past the writable limit are skipped, not clamped: 3, 12 and 70000 give 12.
        if (n > highest && n <= kHighestWritableNumber) highest = n;
      });
      !s.ok())
    return s;
  return highest;
}

// The stat is tried once and a failure is remembered too, so later questions bypass the view.
bool AreaDirectory::ViewReady() {
  if (!statDone_) {
    statDone_ = true;
    statOk_ = platform::Files().StatOpen(dir_, &stat_) == 0;
  }
  return statOk_;
}

// Asking changes the state: a second call returns false until NewOperation resets the flag.
bool AreaDirectory::Fresh() {
  const bool fresh = !viewAsked_;
  viewAsked_ = true;
  return fresh;
}

}  // namespace storedmsg
