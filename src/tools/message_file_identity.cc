/*
 * Looks up the file behind a message number and collects its name and stat data in one record,
 * which a caller can compare with an earlier one.
 */
#include "tools/message_file_identity.h"

#include <cerrno>

#include "storedmsg/area_directory.h"
#include "platform/context.h"
#include "platform/dos_files.h"
#include "platform/file_system.h"

namespace tools {

support::ResultCode IdentifyMessageFile(std::int32_t n, MessageFileIdentity* id) {
  storedmsg::AreaDirectory dir;
  if (const auto rc = dir.Open(""); rc != support::kOk) return rc;
  // Filled locally and moved to *id only at the end, so that an error return leaves the caller's
  // record untouched.
  MessageFileIdentity found;
  if (const auto rc = dir.MessageFile(n, &found.name); rc != support::kOk) return rc;
  platform::FileStat st;
  // The name is resolved against the directory already opened for the lookup. Links are followed,
  // so device, inode and size are those of the target, and a dangling link counts as no file.
  const int err = platform::Files().Stat(dir.Descriptor(), found.name, /*followLinks=*/true, &st);
  // Gone between the lookup and the stat.
  if (err == ENOENT || err == ELOOP) return support::kFileNotFound;
  if (err != 0) return platform::DosErrorFromErrno(err);
  found.device = st.device;
  found.inode = st.inode;
  found.size = st.size;
  found.modifiedNs = st.modifiedNs;
  found.readOnly = !st.ownerWritable;
  *id = std::move(found);
  return support::kOk;
}

}  // namespace tools
