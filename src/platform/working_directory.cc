#include "platform/working_directory.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/dos_files.h"

namespace platform {

support::ResultCode EnterHostDirectory(const std::string& hostDir, std::string* reason) {
  if (::chdir(hostDir.c_str()) == 0) return support::kOk;
  const int err = errno;
  *reason = std::generic_category().message(err);
  // A directory that is not there is a path, not a file, that was not found.
  return err == ENOENT ? support::kPathNotFound : DosErrorFromErrno(err);
}

}  // namespace platform
