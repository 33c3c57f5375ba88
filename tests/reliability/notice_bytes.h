#pragma once
// What the kill trials read of the notices they find: whom a message is to,
// its bytes without the fields that say when, and which names are messages.

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <string>

namespace reliability {

inline constexpr std::size_t kNoticeHeader = 190;

/// The To field of a message's header ("" for bytes shorter than one).
inline std::string ToName(const std::string& bytes) {
  return bytes.size() < kNoticeHeader ? std::string()
                                      : std::string(bytes.data() + 36, ::strnlen(bytes.data() + 36, 36));
}

/// The bytes of a message with its date and time fields (the date text and
/// the two packed stamps) blanked: what two runs write alike.
inline std::string Undated(std::string bytes) {
  if (bytes.size() >= kNoticeHeader) {
    std::fill(bytes.begin() + 144, bytes.begin() + 164, '\0');
    std::fill(bytes.begin() + 176, bytes.begin() + 184, '\0');
  }
  return bytes;
}

/// "N.msg" in any case (a FAT mount may give the name back in upper case).
inline bool IsMessageName(const std::string& name) {
  const std::size_t dot = name.find('.');
  return dot != std::string::npos && dot > 0 && name.size() == dot + 4 &&
         std::equal(name.begin() + dot, name.end(), ".msg",
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; }) &&
         std::all_of(name.begin(), name.begin() + dot, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace reliability
