#pragma once
// What show and list print of a loaded message.

#include <cstdint>
#include <string>

#include "msgarea/message_area.h"

namespace tools {

/// Offset of the attribute word in the stored header.
inline constexpr std::uint16_t kAttributeAt = 186;

/// The header block of show, one "Name: value" line each, ending in a newline.
std::string HeaderLines(msgarea::MessageArea& area);

/// The text as ReadTextLine gives it at `width`, one output line per call.
/// Control lines are left out unless `kludges`, which shows them with "@"
/// for the leading byte 1.
std::string TextLines(msgarea::MessageArea& area, std::uint16_t width, bool kludges);

}  // namespace tools
