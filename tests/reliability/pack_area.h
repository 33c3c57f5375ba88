#pragma once
// What the pack tests start from and what they hold a packed area to:
// stored messages with texts of their own, an area's entries read with
// their bytes, modes and link targets, and the check that every message
// of the area before is there exactly once after, intact but for its link
// words (reply-to at 184, next-reply at 188, which a pack rewrites).

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "files.h"

namespace reliability {

inline constexpr std::size_t kPackHeader = 190;
inline constexpr std::size_t kReplyWordAt = 184;
inline constexpr std::size_t kNextWordAt = 188;

inline void PutWord(std::string* bytes, std::size_t at, std::uint16_t w) {
  (*bytes)[at] = static_cast<char>(w & 0xFF);
  (*bytes)[at + 1] = static_cast<char>(w >> 8);
}

/// A LastRead file of these entries (users 0, 1, ...).
inline std::string LastReadBytes(std::span<const std::uint16_t> entries) {
  std::string out;
  for (std::uint16_t p : entries) {
    out += static_cast<char>(p & 0xFF);
    out += static_cast<char>(p >> 8);
  }
  return out;
}

/// A stored message: from, to, subject, a date, the links, attribute
/// local (0x0100), `text` and the final 0.
inline std::string PackMessage(const std::string& subject, const std::string& text,
                               std::uint16_t replyTo = 0, std::uint16_t nextReply = 0) {
  std::string bytes(kPackHeader, '\0');
  bytes.replace(0, 5, "Sysop");
  bytes.replace(36, 3, "All");
  bytes.replace(72, subject.size(), subject);
  bytes.replace(144, 19, "01 Feb 24  09:30:00");
  PutWord(&bytes, kReplyWordAt, replyTo);
  PutWord(&bytes, 186, 0x0100);
  PutWord(&bytes, kNextWordAt, nextReply);
  return bytes + text + '\0';
}

/// The bytes with both link words zeroed: what a pack must keep.
inline std::string WithoutLinks(std::string bytes) {
  if (bytes.size() >= kPackHeader) {
    PutWord(&bytes, kReplyWordAt, 0);
    PutWord(&bytes, kNextWordAt, 0);
  }
  return bytes;
}

inline std::string SubjectOf(const std::string& bytes) {
  return bytes.size() < kPackHeader ? std::string() : std::string(bytes.c_str() + 72);
}

/// "N.msg" in any case, N decimal: a message's name in these areas.
inline bool IsMessageName(const std::string& name) {
  const std::size_t dot = name.find('.');
  if (dot == 0 || dot == std::string::npos || name.size() != dot + 4) return false;
  for (std::size_t i = 0; i < dot; ++i)
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == "msg";
}

inline int NumberOfName(const std::string& name) { return std::stoi(name.substr(0, name.find('.'))); }

/// One entry of an area directory as a pack leaves it.
struct AreaEntry {
  std::string bytes;       // a regular file's contents
  bool readOnly = false;   // no owner write bit
  std::string linkTarget;  // a symbolic link's target ("" for a file)
  bool operator==(const AreaEntry&) const = default;
};
using AreaState = std::map<std::string, AreaEntry>;

inline AreaState ReadArea(const std::string& dir) {
  AreaState out;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    struct stat st {};
    if (::lstat(e.path().c_str(), &st) != 0) continue;  // gone meanwhile
    AreaEntry a;
    a.readOnly = (st.st_mode & S_IWUSR) == 0;
    if (S_ISLNK(st.st_mode))
      a.linkTarget = fs::read_symlink(e.path(), ec).string();
    else if (S_ISREG(st.st_mode))
      a.bytes = ReadFile(e.path().string());
    else
      a.linkTarget = "<not a file>";
    out[name] = std::move(a);
  }
  return out;
}

/// The names where two states differ, for a failure message.
inline std::string Differences(const AreaState& want, const AreaState& got) {
  std::string out;
  int shown = 0;
  auto note = [&](const std::string& what) {
    if (shown++ < 8) out += " [" + what + "]";
  };
  for (const auto& [name, entry] : want) {
    auto it = got.find(name);
    if (it == got.end()) note(name + " missing");
    else if (!(it->second == entry)) note(name + " differs");
  }
  for (const auto& [name, entry] : got)
    if (!want.count(name)) note(name + " extra");
  return out.empty() ? " none" : out;
}

/// What is wrong with `after` against the messages of the area before
/// (name -> bytes): each must be in one regular message file, with its
/// bytes but for the link words; with `atLeastOnce` (an unfinished pack)
/// it may be under two names. Hidden entries (a journal, a temp file) and
/// message files that are no message of before are problems too.
inline std::vector<std::string> MessageProblems(const std::map<std::string, std::string>& before,
                                                const AreaState& after, bool atLeastOnce = false) {
  std::map<std::string, std::string> nameOf;  // bytes without links -> name before
  for (const auto& [name, bytes] : before) nameOf[WithoutLinks(bytes)] = name;
  std::map<std::string, int> seen;
  std::vector<std::string> problems;
  for (const auto& [name, entry] : after) {
    if (name[0] == '.') {
      problems.push_back(name + " left behind");
      continue;
    }
    if (!IsMessageName(name) || !entry.linkTarget.empty()) continue;
    auto it = nameOf.find(WithoutLinks(entry.bytes));
    if (it == nameOf.end())
      problems.push_back(name + " is no message of the area, whole");
    else
      ++seen[it->second];
  }
  for (const auto& [name, bytes] : before) {
    const int n = seen[name];
    if (n == 0) problems.push_back(name + " lost");
    if (n > 1 && !atLeastOnce) problems.push_back(name + " there " + std::to_string(n) + " times");
  }
  return problems;
}

inline std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += "\n  " + l;
  return out;
}

}  // namespace reliability
