#pragma once
// Layout of a stored message (*.MSG): the 190-byte header, the attribute
// bits and the limits of the in-memory image. Image index == file offset.

#include <cstdint>

#include "storedmsg/message_name.h"
#include "support/result_code.h"

namespace storedmsg {

inline constexpr std::int32_t kImageSize = 33001;  // header + text + zero bytes
inline constexpr std::int32_t kHeaderSize = 190;   // first text byte

// Header offsets (numbers little-endian unless noted).
inline constexpr std::uint16_t kFromNameAt = 0;      // 36 bytes, 35 characters + 0
inline constexpr std::uint16_t kToNameAt = 36;       // 36 bytes
inline constexpr std::uint16_t kSubjectAt = 72;      // 72 bytes, 71 characters + 0
inline constexpr std::uint16_t kDateFieldAt = 144;   // 20 bytes: "DD Mon YY  HH:MM:SS" + 0
inline constexpr std::uint16_t kTimeFieldAt = 155;   // time part of the date field
inline constexpr std::uint16_t kTimesReadAt = 164;
inline constexpr std::uint16_t kDestNodeAt = 166;
inline constexpr std::uint16_t kOrigNodeAt = 168;
inline constexpr std::uint16_t kCostAt = 170;
inline constexpr std::uint16_t kOrigNetAt = 172;
inline constexpr std::uint16_t kDestNetAt = 174;
inline constexpr std::uint16_t kDateWrittenAt = 176;  // PackedDateTime, MSB first
inline constexpr std::uint16_t kDateFiledAt = 180;    // PackedDateTime, MSB first
inline constexpr std::uint16_t kReplyToAt = 184;
inline constexpr std::uint16_t kAttributeAt = 186;
inline constexpr std::uint16_t kNextReplyAt = 188;

inline constexpr std::uint16_t kNameLength = 35;
inline constexpr std::uint16_t kSubjectLength = 71;
inline constexpr std::uint16_t kDateFieldLength = 20;

// Attribute word bits.
inline constexpr std::uint16_t kAttrPrivate = 0x0001;
inline constexpr std::uint16_t kAttrCrash = 0x0002;
inline constexpr std::uint16_t kAttrReceived = 0x0004;
inline constexpr std::uint16_t kAttrSent = 0x0008;
inline constexpr std::uint16_t kAttrFileAttached = 0x0010;
inline constexpr std::uint16_t kAttrInTransit = 0x0020;
inline constexpr std::uint16_t kAttrOrphan = 0x0040;
inline constexpr std::uint16_t kAttrKillSent = 0x0080;
inline constexpr std::uint16_t kAttrLocal = 0x0100;
inline constexpr std::uint16_t kAttrHold = 0x0200;
inline constexpr std::uint16_t kAttrFileRequest = 0x0800;
inline constexpr std::uint16_t kAttrReceiptRequest = 0x1000;
inline constexpr std::uint16_t kAttrIsReceipt = 0x2000;
inline constexpr std::uint16_t kAttrAuditRequest = 0x4000;
inline constexpr std::uint16_t kAttrUpdateRequest = 0x8000;

// Text bytes with a meaning to the readers.
inline constexpr std::uint8_t kKludgeLead = 1;
inline constexpr std::uint8_t kLineFeed = 10;
inline constexpr std::uint8_t kCarriageReturn = 13;
inline constexpr std::uint8_t kSoftBreak = 0x8D;

/// Highest number the writer assigns; message numbers on disk are 16-bit.
// kHighestWritableNumber (message_name.h) is the highest number the writer assigns.

/// WriteMessage result when no number above the highest one is left (the
/// area already holds 65535.MSG): nothing is written and nothing replaced.
/// DOS error 82, "cannot make directory entry".
inline constexpr support::ResultCode kAreaFull = support::kCannotMakeEntry;

}  // namespace storedmsg
