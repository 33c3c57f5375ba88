#pragma once
// PackedDateTime (the DOS directory-entry layout) and its MM-DD-YY / HH:MM:SS texts.

#include <cstdint>

#include "support/text.h"

namespace support {

/// Date word in the high half, time word in the low half, 2-second resolution.
using PackedDateTime = std::uint32_t;

/// Packs without masking or range checks, as the format does.
PackedDateTime PackDateTime(int year, int month, int day, int hour, int minute, int second);
Text PackedToDateText(PackedDateTime value);  // MM-DD-YY
Text PackedToTimeText(PackedDateTime value);  // HH:MM:SS

}  // namespace support
