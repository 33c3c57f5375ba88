// Erasing a file only while it is the one compared: by name, an unlink
// after a comparison erases whatever is under the name by then (a file a
// reader renamed over it in between). So the file is first renamed aside,
// to a hidden name of its own, where no other program puts anything; what
// was renamed is compared, then unlinked, or put back under its name.

#include <cerrno>

#include "platform/context.h"
#include "platform/dos_files.h"
#include "platform/file_system.h"
#include "storedmsg/area_directory.h"
#include "storedmsg/message_identity.h"

namespace storedmsg {

using support::Status;

namespace {

constexpr std::string_view kAsidePrefix = ".msgarea-erasing-";

/// A rename that never replaces a name; where the file system has no such
/// rename, a look first (the area is held by its maintenance lock, and
/// only a writer's new message could come in between).
int RenameKeeping(int dir, const std::string& from, const std::string& to) {
  const int err = platform::Files().RenameNoReplace(dir, from, to);
  if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP) return err;
  platform::FileStat st;
  const int look = platform::Files().Stat(dir, to, /*followLinks=*/false, &st);
  if (look == 0) return EEXIST;
  if (look != ENOENT) return look;
  return platform::Files().Rename(dir, from, to);
}

}  // namespace

Status AreaDirectory::EraseWhileSame(const MessageFileIdentity& was) {
  const std::string aside = std::string(kAsidePrefix) + was.name;
  const std::string step = "erasing " + was.name;
  if (const int err = RenameKeeping(dir_, was.name, aside)) {
    if (err == ENOENT) return Status::Changed(step);  // gone meanwhile
    return Status(platform::DosErrorFromErrno(err, true), err, step + ", setting it aside");
  }
  MessageFileIdentity now;
  platform::FileStat st;
  int err = platform::Files().Stat(dir_, aside, /*followLinks=*/true, &st);
  if (err == 0) {
    now = {was.name, st.device, st.inode, st.size, st.modifiedNs, !st.ownerWritable};
    if (now == was) {
      err = platform::Files().Unlink(dir_, aside);
      if (err == 0) return {};
    }
  }
  // Not the file compared (or it could not be told, or not erased): back
  // under its name.
  const int back = RenameKeeping(dir_, aside, was.name);
  if (back != 0)
    return Status(platform::DosErrorFromErrno(back, true), back,
                  step + ", putting it back (it stays as " + aside + ")");
  if (err != 0) return Status(platform::DosErrorFromErrno(err, true), err, step);
  return Status::Changed(step);
}

void AreaDirectory::PutBackSetAside() {
  std::unique_ptr<platform::DirStream> stream;
  if (platform::Files().OpenDir(dir_, ".", &stream) != 0) return;
  std::vector<std::string> left;
  platform::DirEntry entry;
  bool end = false;
  while (stream->Next(&entry, &end) == 0 && !end)
    if (entry.name.size() > kAsidePrefix.size() && entry.name.compare(0, kAsidePrefix.size(), kAsidePrefix) == 0)
      left.push_back(entry.name);
  stream.reset();
  // Where its name was taken since, it stays aside, for the sysop.
  for (const std::string& name : left) (void)RenameKeeping(dir_, name, name.substr(kAsidePrefix.size()));
}

}  // namespace storedmsg
