#pragma once
// Which directory entries are messages, and the scans over them. An entry
// is a message when it matches "*.MSG" (any case) under the search mask 21h
// (ordinary and read-only files: no hidden, system or directory entries)
// and its base name converts whole to a number, blanks not removed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos_files.h"
#include "support/result_code.h"
#include "support/text.h"

namespace msgarea {

inline constexpr std::uint8_t kMessageSearchMask = 0x21;

/// The DOS-form search pattern of an area ("areaPath*.MSG").
std::string MessagePattern(const support::Text& areaPath);

/// The message number of a directory entry's name, or nullopt when the
/// entry is no message file.
std::optional<std::int32_t> MessageNumberOfName(std::string_view name);

/// Highest number 0-65535 among the message files, at least 1. Numbers
/// outside 16 bits take no part: the writer could never follow them. When
/// `failure` is given it receives the code of a search that broke off (a
/// missing directory is no failure: it holds no messages), else 0.
std::int32_t ScanHighestMessageNumber(const support::Text& areaPath,
                                      support::ResultCode* failure = nullptr);

/// The same number from the process-wide area view (no directory read),
/// or nullopt when the view cannot answer and the scan must.
std::optional<std::int32_t> ViewedHighestMessageNumber(const support::Text& areaPath);

}  // namespace msgarea
