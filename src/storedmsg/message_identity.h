#pragma once
// How the *.MSG format knows a message again: a reader by the file it read
// (its name, device, inode, size, modification time and read-only flag:
// the Fingerprint of compare-first changes), and recovery by what a
// staged file was (its inode, size and a hash of its bytes: the Token a
// journal keeps).

#include <cstdint>
#include <optional>
#include <string>

#include "msgbase/batch.h"
#include "msgbase/message.h"
#include "support/status.h"

namespace storedmsg {

class AreaDirectory;

struct MessageFileIdentity {
  std::string name;  // the case form read, rewritten and erased as message n
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedNs = 0;
  bool readOnly = false;  // no owner write permission: the DOS read-only attribute
  bool operator==(const MessageFileIdentity&) const = default;
};

/// Message n's file in `dir` now. Ok; 2 when n has no file (none, or only a
/// name such as "007.MSG" that no lookup finds); else the failure of a lookup.
support::Status IdentifyMessageFile(AreaDirectory& dir, std::int32_t n, MessageFileIdentity* id);

msgbase::Fingerprint FingerprintOf(const MessageFileIdentity& id);
std::optional<MessageFileIdentity> IdentityOf(const msgbase::Fingerprint& fp);

/// What a staged file was. Where inode numbers do not last (FAT, FUSE:
/// AreaDirectory::InodesStable) the inode is 0 and `above` the highest
/// number in the area when it was staged: its message is then the file of
/// a number above that which holds its bytes (a number at or below it
/// could hold an earlier message of the same bytes). A token of inode 0
/// without `above` (staged by the exclusive create of earlier versions)
/// identifies nothing. Two messages of the same bytes staged together
/// have the same token there: either file answers either one, and both
/// say the same.
struct StagedIdentity {
  std::uint64_t inode = 0;
  std::int64_t size = 0;    // its bytes, the final 0 included
  std::uint64_t hash = 0;   // MessageHash of them
  std::int32_t above = 0;   // with inode 0: the number its message is above
  bool operator==(const StagedIdentity&) const = default;
};

msgbase::Token TokenOf(const StagedIdentity& id);
std::optional<StagedIdentity> StagedIdentityOf(const msgbase::Token& token);

}  // namespace storedmsg
