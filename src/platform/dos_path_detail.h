#pragma once
// Internals shared by the DOS file services: path splitting, the
// case-insensitive resolver with the stat it made, attributes of an entry.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "support/result_code.h"

namespace platform::detail {

bool HasWildcard(std::string_view s);

/// Resolves a DOS-form path, relative to the open directory `dir` (or
/// kCurrentDirectory), to an existing entry (links followed) and the stat of
/// it; *hostPath is relative to `dir` too. 2 when the last component is
/// missing, 3 when a directory on the way is. *err (when given) receives the
/// errno behind a failure, 0 on success.
support::ResultCode ResolveEntryIn(int dir, std::string_view dosPath, std::string* hostPath,
                                   FileStat* st, int* err = nullptr);
inline support::ResultCode ResolveEntry(std::string_view dosPath, std::string* hostPath,
                                        FileStat* st) {
  return ResolveEntryIn(kCurrentDirectory, dosPath, hostPath, st);
}

/// The host paths the resolver tries first for a DOS-form path, in its
/// order: the path as given, then with its last component in lower case.
std::vector<std::string> FastCandidates(std::string_view dosPath);

/// DOS attribute bits of an entry (read-only only from a stat that was made).
std::uint8_t AttributesOf(std::string_view name, const FileStat& st);

}  // namespace platform::detail
