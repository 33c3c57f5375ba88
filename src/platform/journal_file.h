#pragma once
// A journal's file in a directory held open, by its name there: never
// through a symbolic link, never blocking, and read or written in place
// only as a regular file (anything else in its place is no journal of
// ours: 5). Two ways to
// write one: in place, for a journal that commits a few records at a time
// and keeps each line that checks (support/journal_text.h); or whole, for
// one that is taken only whole.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "support/result_code.h"

namespace platform {

/// The bytes of the journal `name` in `dir`, at most `max` of them (a
/// bound far above any journal of ours: what lies past it is not read).
/// 0 with *found false when there is none; else the DOS code.
support::ResultCode ReadJournalFile(int dir, const std::string& name, std::size_t max,
                                    std::string* text, bool* found);

/// Opens the journal `name` of `dir` for writing in place (appending),
/// creating it (0600) when it is missing, then syncs `dir`, so that its
/// name lasts as whatever is written into it will. 0 with the descriptor
/// in *fd (the caller's to close) and the bytes it holds in *size; else
/// the DOS code, *fd -1.
support::ResultCode OpenJournalFile(int dir, const std::string& name, int* fd, std::int64_t* size);
/// `text` in place of what the open journal `fd` holds (`holdsBytes`:
/// it may hold some), then synced. A crash meanwhile leaves a part of it:
/// its whole lines still check.
support::ResultCode RewriteJournalFile(int fd, std::string_view text, bool holdsBytes);

/// `text` as the journal `name` of `dir`, whole or not at all: written
/// under `temp`, synced, renamed over `name`, then `dir` synced. On a
/// failure before the rename the temp file goes and `name` is as it was.
support::ResultCode ReplaceJournalFile(int dir, const std::string& name, const std::string& temp,
                                       std::string_view text);
/// The same, the text made by `produce` in pieces as it writes them
/// through the function it is given (support::JournalEncoder's sink), so
/// that a large journal is never held whole: 0, or the first failure.
using JournalPieces = std::function<support::ResultCode(std::string_view piece)>;
support::ResultCode ReplaceJournalFileWith(int dir, const std::string& name, const std::string& temp,
                                           const std::function<support::ResultCode(const JournalPieces&)>& produce);

}  // namespace platform
