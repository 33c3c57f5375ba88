#pragma once
// Which directory entries are message files, by name: "*.MSG" without
// regard to case, the characters before the first "." a whole number by
// the checked text-to-number rule (no blanks removed). Whether the entry
// counts also depends on what it is (area_directory.h).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace storedmsg {

/// The DOS search pattern of the message files of an area.
inline constexpr std::string_view kMessagePattern = "*.MSG";
/// Its search mask: ordinary and read-only files, no hidden, system or
/// directory entries.
inline constexpr std::uint8_t kMessageSearchMask = 0x21;
/// The highest number a new message gets; scans for the next number leave
/// higher ones aside, since the writer could never follow them.
inline constexpr std::int32_t kHighestWritableNumber = 65535;

/// The message number of an entry's name, or nullopt when it names no
/// message file ("ABC.MSG", "12A.MSG", a hidden name, another extension).
std::optional<std::int32_t> MessageNumberOfName(std::string_view name);

/// The DOS spelling of message n's file: n in plain decimal and ".MSG".
std::string MessageFileName(std::int32_t n);

/// The name a new file of message n gets: "n.msg", lower case, as Linux
/// mail software writes and reads it.
std::string NewMessageName(std::int32_t n);

}  // namespace storedmsg
