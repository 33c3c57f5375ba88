#pragma once
#include <cstdint>

namespace support {

/// 16-bit result code of the stored-message and file layers; 0 is success.
/// The numbers are the DOS / Turbo-style ones that sysops know.
using ResultCode = std::uint16_t;

inline constexpr ResultCode kOk = 0;
inline constexpr ResultCode kFileNotFound = 2;
inline constexpr ResultCode kPathNotFound = 3;
inline constexpr ResultCode kTooManyOpenFiles = 4;
inline constexpr ResultCode kAccessDenied = 5;
inline constexpr ResultCode kInvalidHandle = 6;
inline constexpr ResultCode kNotEnoughMemory = 8;  // an object could not be allocated
inline constexpr ResultCode kInvalidAccessCode = 12;
inline constexpr ResultCode kNoMoreFiles = 18;
inline constexpr ResultCode kGeneralFailure = 31;  // any host error without a DOS twin
inline constexpr ResultCode kFileExists = 80;
/// No entry can be made: a new message finds no number left (65535.MSG exists).
inline constexpr ResultCode kCannotMakeEntry = 82;
inline constexpr ResultCode kDiskReadError = 100;
inline constexpr ResultCode kDiskWriteError = 101;  // also: disk full
inline constexpr ResultCode kFileNotOpen = 103;
inline constexpr ResultCode kMessageMissing = 200;
inline constexpr ResultCode kFileMissingCode = 8888;

}  // namespace support
