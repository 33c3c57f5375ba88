#pragma once
// Which file is message n of the area in the current directory, as the
// library names it, and which file that is on the disk: a command that
// read a message tells by it later whether the number still holds the
// file it read, or holds it no more.

#include <cstdint>
#include <string>

#include "support/result_code.h"

namespace tools {

struct MessageFileIdentity {
  std::string name;  // the case form the library reads, rewrites and erases
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedNs = 0;
  bool readOnly = false;  // no owner write permission: the DOS read-only attribute

  bool operator==(const MessageFileIdentity&) const = default;
};

/// Message n's file now, in *id. 0; 2 when n has no file (none, or only a
/// name such as "007.MSG" that no lookup finds); else the DOS code of a
/// lookup that failed.
support::ResultCode IdentifyMessageFile(std::int32_t n, MessageFileIdentity* id);

}  // namespace tools
