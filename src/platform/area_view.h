#pragma once
// A process-wide view of the message files in area directories, seeded by one
// directory read and kept current by the kernel's change notification, so
// that numbering a new message does not read the whole directory again.
//
// The view answers exactly what a fresh "*.MSG" scan (mask 21h) of the
// directory would find at the moment of the call, or it declines and the
// caller scans. Why draining the notification queue gives exactness: the
// kernel queues a directory's change event inside the very syscall that
// changes the entry (create, link, symlink, mknod, mkdir, unlink, rmdir,
// rename), before that syscall returns. So every change that another process
// completed before our call is already in our queue, and a non-blocking read
// until EAGAIN sees all of them. The view does not trust the event kinds:
// an event only marks its name for a fresh lstat at answer time, so order,
// duplicates and coalescing do not matter. Symbolic links are stat'ed at
// every answer, since a link's target can change without any event in this
// directory. On queue overflow, removal of the watch, the
// directory being deleted or moved, or the path naming another directory,
// the view is dropped and seeded again; on network and FUSE file systems
// (changes made by other hosts send no events) and whenever something fails,
// the caller scans. The exclusive create of the writer stays the final guard.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

/// The message number of a directory entry's name, or nullopt when the name
/// is no message file. It is the scan's own rule, passed in so that the view
/// and the scan agree by construction.
using MessageNameRule = std::optional<std::int32_t> (*)(std::string_view name);

/// The highest number at most `atMost` among the message files of the
/// directory `hostDir`, as a scan for `namePattern` (a DOS wildcard such as
/// "*.MSG") with mask 21h would find them now: regular files or links to
/// them, not hidden, matching the pattern, named as `rule` accepts; nullopt
/// in *highest when there is none. Returns false when the view cannot
/// answer: a file system other than the real one is installed (fault tests
/// exercise the scan), the directory is on a file system not known to be
/// local, a link the scan would follow cannot be examined (the scan breaks
/// off there), or any step failed.
bool ViewHighestNumber(const std::string& hostDir, std::string_view namePattern,
                       MessageNameRule rule, std::int32_t atMost,
                       std::optional<std::int32_t>* highest);

/// The same for a DOS-form search pattern ("C:\MAIL\*.MSG"), its directory
/// resolved as the directory search resolves it.
bool ViewHighestNumberInSearch(std::string_view dosPattern, MessageNameRule rule,
                               std::int32_t atMost, std::optional<std::int32_t>* highest);

/// Drops every view and closes the notification handle.
void ResetAreaViews();

}  // namespace platform
