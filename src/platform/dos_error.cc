/*
 * Reduces a host errno to one DOS code; several causes share a code, so callers that must tell
 * them apart keep the errno as well.
 */
#include <cerrno>

#include "platform/dos_files.h"

namespace platform {

ResultCode DosErrorFromErrno(int err, bool writing) {
  switch (err) {
    // Zero maps to success, so a host call's result can be passed in untested.
    case 0: return support::kOk;
    case ENOENT: return support::kFileNotFound;
    case ENOTDIR: return support::kPathNotFound;
    case EMFILE:
    case ENFILE: return support::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY: return support::kAccessDenied;
    case EBADF: return support::kInvalidHandle;
    case EEXIST: return support::kFileExists;
    case ENOSPC:
    case EDQUOT: return support::kDiskWriteError;
    case EIO: return writing ? support::kDiskWriteError : support::kDiskReadError;
    default: return support::kGeneralFailure;
  }
}

}  // namespace platform
