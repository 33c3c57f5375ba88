#pragma once
// The small area the pack sweeps start from, again and again: every kind
// of entry a pack treats apart, in eleven entries. Message 1 holds a
// high-water mark (13, a gap); 3.msg beside 3.MSG pushes 4 up, so moves go
// both ways; 6 is read-only, 7 a link to a message outside, both fixed;
// reply links cross gaps, one leads to no message (5), one from the
// read-only message; the last-read numbers fall before, on, between and
// past the messages. And the area a pack must make of it, worked out by
// hand: the sweeps compare every result with a pack without faults, and
// that one with this.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <string>

#include "pack_area.h"

namespace reliability {

struct SweepMessage {
  const char* name;
  std::uint16_t replyTo, nextReply;
  bool readOnly;
};
inline const SweepMessage kSweepMessages[] = {
    {"1.msg", 13, 0, false},
    {"2.msg", 0, 3, false},
    {"3.MSG", 2, 9, false},
    {"3.msg", 14, 0, false},
    {"4.msg", 5, 12, false},
    {"6.msg", 4, 0, true},
    {"9.msg", 3, 11, false},
    {"11.msg", 9, 13, false},
    {"12.msg", 4, 0, false},
    {"14.msg", 3, 0, false},
};
/// Users 0-8 of the LastRead file.
inline const std::uint16_t kSweepLastRead[] = {0, 1, 3, 5, 6, 8, 10, 14, 200};

/// Where each message goes and the links it then holds. Numbers a link
/// word may name: 1, 2, 3 (3.MSG), 4 -> 5, 6, 7, 9 -> 8, 11 -> 9,
/// 12 -> 10, 14 -> 11, any other -> 0; a last-read number or the mark
/// goes to the new number of the highest message at or below it.
struct PackedSweepMessage {
  const char* name;
  const char* was;
  std::uint16_t replyTo, nextReply;
};
inline const PackedSweepMessage kPackedSweepMessages[] = {
    {"1.msg", "1.msg", 10, 0},  {"2.msg", "2.msg", 0, 3},   {"3.MSG", "3.MSG", 2, 8},
    {"4.msg", "3.msg", 11, 0},  {"5.msg", "4.msg", 0, 10},  {"6.msg", "6.msg", 4, 0},
    {"8.msg", "9.msg", 3, 9},   {"9.msg", "11.msg", 8, 0},  {"10.msg", "12.msg", 5, 0},
    {"11.msg", "14.msg", 3, 0},
};
inline const std::uint16_t kPackedSweepLastRead[] = {0, 1, 3, 5, 6, 7, 8, 11, 11};

/// The message files of the area, name -> bytes.
inline std::map<std::string, std::string> SweepMessages() {
  std::map<std::string, std::string> out;
  for (const SweepMessage& m : kSweepMessages)
    out[m.name] = PackMessage(std::string("Subject of ") + m.name,
                              std::string("The text of ") + m.name + ".\rIts second line.\r",
                              m.replyTo, m.nextReply);
  return out;
}

/// root/area with the messages, the link 7.msg to root/outside.msg, the
/// LastRead file and a file that is no message.
inline std::string MakeSweepArea(const std::string& root) {
  const std::string area = root + "/area";
  fs::create_directory(area);
  const auto messages = SweepMessages();
  for (const SweepMessage& m : kSweepMessages) {
    WriteFile(area + "/" + m.name, messages.at(m.name));
    if (m.readOnly) ::chmod((area + "/" + m.name).c_str(), 0444);
  }
  WriteFile(root + "/outside.msg", PackMessage("Outside", "Linked in.\r", 9, 0));
  fs::create_symlink("../outside.msg", area + "/7.msg");
  WriteFile(area + "/LastRead", LastReadBytes(kSweepLastRead));
  WriteFile(area + "/notes.txt", "not a message");
  return area;
}

/// The area a pack must leave of MakeSweepArea's.
inline AreaState PackedSweepArea() {
  const auto messages = SweepMessages();
  AreaState out;
  for (const PackedSweepMessage& m : kPackedSweepMessages) {
    AreaEntry& e = out[m.name];
    e.bytes = messages.at(m.was);
    PutWord(&e.bytes, kReplyWordAt, m.replyTo);
    PutWord(&e.bytes, kNextWordAt, m.nextReply);
    e.readOnly = std::string(m.was) == "6.msg";
  }
  out["7.msg"].linkTarget = "../outside.msg";
  out["LastRead"].bytes = LastReadBytes(kPackedSweepLastRead);
  out["notes.txt"].bytes = "not a message";
  return out;
}

}  // namespace reliability
