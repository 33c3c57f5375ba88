#pragma once
// The big areas of the pack's kill and concurrency tests, written straight
// to files: message k (from 0) is numbered 2 + k + k/7, so a gap follows
// every seventh; each has a subject and text of its own. Every fifth
// replies to the one three before it, every eleventh's next reply is the
// one after it, every thirteenth replies to a gap (no message). Message 1
// holds a high-water mark in a gap; the LastRead file has numbers before,
// on, in a gap between and past the messages. A pack numbers message k
// k + 2: what the links and numbers must then become is said here too.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "pack_area.h"

namespace reliability {

inline int OldNumberOf(int k) { return 2 + k + k / 7; }
inline int NewNumberOf(int k) { return k + 2; }
/// The gap just before message k's block of seven (for k >= 7).
inline int GapBefore(int k) { return OldNumberOf(k - k % 7) - 1; }

inline std::string BigSubject(int k) { return "Message " + std::to_string(k); }

/// Message k with its links as written before the pack (`packed`: as a
/// pack of `count` messages must leave them).
inline std::string BigMessage(int k, int count, bool packed) {
  auto number = [packed](int j) { return packed ? NewNumberOf(j) : OldNumberOf(j); };
  std::uint16_t reply = 0, next = 0;
  if (k % 5 == 0 && k >= 3) reply = static_cast<std::uint16_t>(number(k - 3));
  if (k % 13 == 0 && k >= 7) reply = packed ? 0 : static_cast<std::uint16_t>(GapBefore(k));
  if (k % 11 == 0 && k + 1 < count) next = static_cast<std::uint16_t>(number(k + 1));
  std::string text = "This is message " + std::to_string(k) + " of the area.\r";
  for (int line = 0; line < 1 + k % 4; ++line)
    text += "Line " + std::to_string(line) + " of " + std::to_string(k) + ", in order.\r";
  return PackMessage(BigSubject(k), text, reply, next);
}

/// The high-water mark in 1.msg: the gap before the block of seven about
/// half way, so that the highest message at or below it is the one before
/// that block.
inline int HighWaterBefore(int count) { return GapBefore(7 * (count / 14)); }
inline int HighWaterAfter(int count) { return NewNumberOf(7 * (count / 14) - 1); }

inline std::string HighWaterMessage(std::uint16_t mark) {
  return PackMessage("High-water mark", "", mark, 0);
}

/// The LastRead entries before a pack of `count`, and after it (where
/// `highest` is the pack's highest new number, which 65535 goes to).
inline std::vector<std::uint16_t> BigLastRead(int count, bool packed, int highest = 0) {
  if (!packed) return {0, 1, static_cast<std::uint16_t>(OldNumberOf(10)), 9,
                       static_cast<std::uint16_t>(OldNumberOf(count - 1)), 65535};
  return {0, 1, static_cast<std::uint16_t>(NewNumberOf(10)), static_cast<std::uint16_t>(NewNumberOf(6)),
          static_cast<std::uint16_t>(NewNumberOf(count - 1)), static_cast<std::uint16_t>(highest)};
}

/// Writes the area of `count` messages into the existing directory `dir`.
inline void WriteBigArea(const std::string& dir, int count) {
  auto put = [&dir](const std::string& name, const std::string& bytes) {
    const int fd = ::open((dir + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      std::abort();
    ::close(fd);
  };
  for (int k = 0; k < count; ++k)
    put(std::to_string(OldNumberOf(k)) + ".msg", BigMessage(k, count, false));
  put("1.msg", HighWaterMessage(static_cast<std::uint16_t>(HighWaterBefore(count))));
  put("LastRead", LastReadBytes(BigLastRead(count, false)));
}

}  // namespace reliability
