#pragma once
// An area that a pack shifts down by one: messages 3 to 22 and no 2, so
// every move goes into the name the one before freed, one chain of
// twenty. The moves cannot wait for a sync each; the pack sets every
// eighth file of the chain aside under a hidden name and gives it its
// new name last (area_pack.cc, InEpochs). Each message replies to the one
// before and is followed by the one after (3's reply and 22's next name
// no message); the last-read numbers fall below, on, inside and past the
// messages.

#include <cstdint>
#include <map>
#include <string>

#include "pack_area.h"

namespace reliability {

inline constexpr int kShiftFirst = 3, kShiftLast = 22;
inline const std::uint16_t kShiftLastRead[] = {0, 2, 3, 10, 22, 30};
inline const std::uint16_t kShiftedLastRead[] = {0, 0, 2, 9, 21, 21};
inline constexpr const char* kAsidePrefix = ".msgarea-pack-aside.";

inline std::string ShiftMessage(int n, std::uint16_t replyTo, std::uint16_t nextReply) {
  return PackMessage("Subject of " + std::to_string(n),
                     "The text of " + std::to_string(n) + ".\rIts second line.\r", replyTo, nextReply);
}

/// The message files of the area, name -> bytes.
inline std::map<std::string, std::string> ShiftMessages() {
  std::map<std::string, std::string> out;
  for (int n = kShiftFirst; n <= kShiftLast; ++n)
    out[std::to_string(n) + ".msg"] = ShiftMessage(n, static_cast<std::uint16_t>(n - 1),
                                                   static_cast<std::uint16_t>(n + 1));
  return out;
}

/// root/area with the messages and the LastRead file.
inline std::string MakeShiftArea(const std::string& root) {
  const std::string area = root + "/area";
  fs::create_directory(area);
  for (const auto& [name, bytes] : ShiftMessages()) WriteFile(area + "/" + name, bytes);
  WriteFile(area + "/LastRead", LastReadBytes(kShiftLastRead));
  return area;
}

/// The area a pack must leave of MakeShiftArea's: message n at n - 1, its
/// links following (to 0 where they named no message).
inline AreaState ShiftedArea() {
  AreaState out;
  for (int n = kShiftFirst; n <= kShiftLast; ++n) {
    const auto reply = static_cast<std::uint16_t>(n - 1 >= kShiftFirst ? n - 2 : 0);
    const auto next = static_cast<std::uint16_t>(n + 1 <= kShiftLast ? n : 0);
    out[std::to_string(n - 1) + ".msg"].bytes = ShiftMessage(n, reply, next);
  }
  out["LastRead"].bytes = LastReadBytes(kShiftedLastRead);
  return out;
}

/// The area with each file a pack set aside under a message name of its
/// own, far above any number (so that counting the messages counts it).
inline AreaState AsideAsMessages(AreaState area) {
  AreaState out;
  for (auto& [name, entry] : area) {
    if (name.rfind(kAsidePrefix, 0) == 0)
      out["9" + name.substr(std::string(kAsidePrefix).size()) + "0000.msg"] = std::move(entry);
    else
      out[name] = std::move(entry);
  }
  return out;
}

}  // namespace reliability
