#include "platform/door_file.h"

#include <fcntl.h>
#include <signal.h>

#include <cerrno>

#include "platform/context.h"
#include "platform/file_system_kind.h"

namespace platform {

namespace {

/// A lease holder is sent SIGIO when a writer opens the file (the writer
/// waits until the lease is given back, at our close); the signal must not
/// end the run, so it is ignored unless someone handles it already.
void IgnoreLeaseBreaks() {
  static const bool done = [] {
    struct sigaction now {};
    if (sigaction(SIGIO, nullptr, &now) == 0 && now.sa_handler == SIG_DFL) signal(SIGIO, SIG_IGN);
    return true;
  }();
  (void)done;
}

/// The modification time a writer can set back (touch -d); the change
/// time no one can: a rewrite in place of the same size shows there. Where
/// the file system gives a file other numbers at its next mount (FAT,
/// FUSE), a run after a crash knows it without its inode.
bool SameFile(const FileStat& a, const FileStat& b, bool inodesStable) {
  return (!inodesStable || (a.device == b.device && a.inode == b.inode)) && a.size == b.size &&
         a.modifiedNs == b.modifiedNs && a.changedNs == b.changedNs;
}

}  // namespace

support::ResultCode OpenDoorFile(int dir, const std::string& name, DosFile* file,
                                 FileStat* identity, DoorFileState* state) {
  *state = DoorFileState::kNotRegular;
  const support::ResultCode rc =
      file->OpenRawIn(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (rc != support::kOk) {
    if (file->LastErrno() == ELOOP) {
      *state = DoorFileState::kLink;
      return support::kOk;
    }
    return rc;
  }
  if (const int err = Files().StatOpen(file->Descriptor(), identity)) {
    (void)file->Close();
    return DosErrorFromErrno(err);
  }
  if (identity->type != EntryType::kRegular) {
    (void)file->Close();
    return support::kOk;
  }
  IgnoreLeaseBreaks();
  if (Files().Lease(file->Descriptor(), true) == EAGAIN) {
    (void)file->Close();
    *state = DoorFileState::kBeingWritten;
    return support::kOk;
  }
  *state = DoorFileState::kReadable;
  return support::kOk;
}

support::ResultCode EraseDoorFileIfUnchanged(int dir, const std::string& name,
                                             const FileStat& identity, bool* changed, int* err) {
  int ignored = 0;
  int& e = err != nullptr ? *err : ignored;
  *changed = false;
  FileStat now;
  if ((e = Files().Stat(dir, name, /*followLinks=*/false, &now)) != 0) {
    return e == ENOENT ? support::kFileNotFound : DosErrorFromErrno(e);
  }
  if (!SameFile(now, identity, KindOf(dir).inodesStable)) {
    *changed = true;
    return support::kOk;
  }
  if (!now.ownerWritable) return support::kAccessDenied;
  e = Files().Unlink(dir, name);
  return DosErrorFromErrno(e, true);
}

}  // namespace platform
