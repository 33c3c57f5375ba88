#pragma once
// The run the crash and power-cut sweeps start from, again and again: four
// notifications in door/, an area mail/ holding one earlier message, and
// what must hold once a clean run has followed whatever happened.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "files.h"

namespace reliability {

inline const std::map<std::string, std::string> kFourNotifications = {
    {"MSG.1", "123456Alice Anders\r\nx\r\ny\r\nz\r\nYour move in game one\r\n"},
    {"MSG.2", "123456Bob Berg\r\nx\r\ny\r\nz\r\nYour move in game two\r\n"},
    {"MSG.3", "123456Carol Cole\r\nx\r\ny\r\nz\r\nYour move in game three\r\n"},
    {"MSG.4", "123456Dan Dorn\r\nx\r\ny\r\nz\r\nYour move in game four\r\n"},
};
/// mail/4.msg, there before the run.
inline const std::string kEarlierMessage = std::string(190, '\0') + "kept\r" + '\0';

inline void MakeFourNotificationRun(const std::string& root) {
  fs::create_directory(root + "/door");
  fs::create_directory(root + "/mail");
  for (auto& [name, bytes] : kFourNotifications) WriteFile(root + "/door/" + name, bytes);
  WriteFile(root + "/mail/4.msg", kEarlierMessage);
}

/// The recipient a stored notice is addressed to (offset 36).
inline std::string ToNameOf(const std::string& message) {
  return message.size() < 72 ? "" : std::string(message.c_str() + 36);
}

/// The notices in the area (hidden names and the earlier message left
/// out): recipient -> bytes.
inline std::map<std::string, std::string> NoticesIn(const std::string& mail) {
  std::map<std::string, std::string> notices;
  for (auto& [name, bytes] : Snapshot(mail))
    if (name != "4.msg" && name[0] != '.') notices[ToNameOf(bytes)] = bytes;
  return notices;
}

/// After the clean run: the door directory empty, the earlier message as
/// it was, and every notice of `reference` there exactly once, whole.
inline void ExpectEachDeliveredOnce(const std::string& root,
                                    const std::map<std::string, std::string>& reference) {
  EXPECT_TRUE(Snapshot(root + "/door").empty()) << "left in the door directory";
  auto mail = Snapshot(root + "/mail");
  EXPECT_EQ(mail["4.msg"], kEarlierMessage);
  std::map<std::string, int> noticesTo;
  for (auto& [name, bytes] : mail) {
    if (name == "4.msg" || name[0] == '.') continue;
    const std::string to = ToNameOf(bytes);
    auto it = reference.find(to);
    ASSERT_NE(it, reference.end()) << name << " is no notice of this run";
    EXPECT_EQ(bytes, it->second) << name << " is partial or damaged";
    ++noticesTo[to];
  }
  for (auto& [to, bytes] : reference) EXPECT_EQ(noticesTo[to], 1) << to;
}

}  // namespace reliability
