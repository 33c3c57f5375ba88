#pragma once
// A journal's file in a directory held open, by its name there: never
// through a symbolic link, never blocking, and read or written in place
// only as a regular file (anything else in its place is no journal of
// ours: 5; a journal in a directory others can write is used only as this
// process's own file, JournalTrust). Two ways to
// write one: in place, for a journal that commits a few records at a time
// and keeps each line that checks (support/journal_text.h); or whole, for
// one that is taken only whole.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "support/result_code.h"

namespace platform {

/// The bytes of the journal `name` in `dir`, at most `max` of them (a
/// bound far above any journal of ours: what lies past it is not read).
/// 0 with *found false when there is none; else the DOS code.
support::ResultCode ReadJournalFile(int dir, const std::string& name, std::size_t max,
                                    std::string* text, bool* found);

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

/// What stands at a journal's name, for a process that may trust only a
/// journal of its own: one that no other user could have written.
enum class JournalTrust : std::uint8_t {
  kMissing,         // nothing there
  kOwn,             // a regular file of the running user's, one name, no one else may write it
  kLink,            // a symbolic link
  kNotRegular,      // a directory, FIFO, socket or device
  kNotOwn,          // another user's file
  kOthersMayWrite,  // its group or every user may write to it
  kOtherNames,      // it has hard links besides this name
};
/// The state in words, for a warning ("a symbolic link").
const char* JournalTrustText(JournalTrust trust);
/// What `st` (a stat that follows no link) is as a journal of this process.
JournalTrust JournalTrustOf(const FileStat& st);

/// The entry `name` of `dir` as a journal, examined without following a
/// link; an errno (0: *trust tells).
int ExamineJournalFile(int dir, const std::string& name, JournalTrust* trust);

/// ReadJournalFile for a journal of this process's own: nothing is opened
/// or read unless the entry is kOwn (on its descriptor too), and then at
/// most `max` bytes. 0 with *trust (the text only for kOwn); else the DOS code.
support::ResultCode ReadOwnJournalFile(int dir, const std::string& name, std::size_t max,
                                       std::string* text, JournalTrust* trust);
/// Opens the journal `name` of `dir` for writing in place (appending),
/// creating it (0600) when it is missing; a file found at the name is
/// opened only when it is kOwn. `dir` is not synced: a caller that needs
/// the name to last syncs it before the first record counts. 0 with
/// *trust: *fd open (the caller's to close) only for kOwn, the bytes it
/// holds in *size; else the DOS code, *fd -1.
support::ResultCode OpenOwnJournalFile(int dir, const std::string& name, int* fd, std::int64_t* size,
                                       JournalTrust* trust);
/// A new journal of this process's own beside `prefix`: named `prefix`
/// "." and a random suffix that no other user can have taken first
/// (created exclusively, 0600); `dir` not synced, as above. 0 with the
/// descriptor and its name; else the DOS code.
support::ResultCode CreateJournalBeside(int dir, const std::string& prefix, int* fd, std::string* name);
support::ResultCode FindJournalsBeside(int dir, const std::string& prefix, std::size_t max,
                                       std::vector<std::string>* names);

}  // namespace platform
