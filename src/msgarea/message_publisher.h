#pragma once
// Putting message files into an area so that no reader ever sees a partial
// file, no failure leaves one behind, and no existing file is replaced by a
// new message.

#include <cstddef>
#include <cstdint>
#include <string>

#include "support/result_code.h"

namespace msgarea {

/// Writes `count` bytes and a final 0 byte as the new file "N.msg" of the
/// area (DOS-form directory, empty or ending in "\"), N the first free
/// number from `first` up to 65535. The bytes go to a hidden temp file in the
/// area, are synced, and are published with a hard link, which fails when
/// the name is taken (then N+1 is tried). Where the file system has no hard
/// links, an exclusive create of N.msg stands in. *numberUsed is the number
/// written, or the one that was to be used on failure. A failure reported
/// leaves no new file (a message whose directory sync failed is taken out
/// again). Results: 0; 103 the file cannot be created; 101 disk full;
/// kAreaFull when no number is left; else the platform's code.
support::ResultCode PublishNewMessage(const std::string& areaDir, const std::uint8_t* bytes,
                                      std::size_t count, std::int32_t first,
                                      std::int32_t* numberUsed);

/// Replaces (or creates) the file `dosName` with `count` bytes and a final
/// 0 byte by writing a temp file beside it and renaming it over the target:
/// on any failure the old file is intact. A read-only target is not
/// replaced (5).
support::ResultCode ReplaceMessageFile(const std::string& dosName, const std::uint8_t* bytes,
                                       std::size_t count);

}  // namespace msgarea
