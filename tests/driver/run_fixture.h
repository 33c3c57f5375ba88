#pragma once
// A run of wordpost in a fresh directory: door/ and mail/ inside it, the
// program's current directory at its root (where the log goes), a fixed
// clock and the plain console, through wordpost_testhost.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/file_util.h"
#include "common/temp_dir.h"
#include "run_support.h"

namespace drivertest {

/// The fixed clock of the runs and the texts it gives.
inline constexpr const char* kClock = "2026-03-05 07:08:09";
inline constexpr const char* kStamp = "03/05/2026 - 07:08:09 - ";

/// The console's lines before the scan, for a first run (log created) with
/// the directories "door" and "mail".
inline std::vector<std::string> StartLines(bool logCreated = true) {
  std::string rule;
  for (int i = 0; i < 79; ++i) rule += "─";
  std::vector<std::string> lines = {"Initializing...", "", "■ Share Detected!"};
  if (logCreated) lines.push_back("■ Creating Log File");
  lines.insert(lines.end(), {"■ Opening Log File", "■ Initializing Operation Paramaters", "",
                             "■ ■ ■ Lexigrid Msg Convertor - Version 1.10 - by Quarnby", rule,
                             "", "Lexigrid Directory: DOOR\\",
                             "Fido Style EMail Directory: MAIL\\"});
  return lines;
}

/// The stored message a notice must be, byte for byte, under the fixed clock.
inline std::string ExpectedNotice(const std::string& to, const std::string& personal) {
  std::string m(190, '\0');
  auto put = [&m](std::size_t at, const std::string& s, std::size_t max) {
    m.replace(at, std::min(s.size(), max), s.substr(0, max));
  };
  put(0, "Lexigrid Door", 35);
  put(36, to, 35);
  put(72, "It's your turn...", 71);
  put(144, "05 Mar 26  07:08:08", 19);  // the clock packed: odd seconds round down
  // Date written (from the texts, seconds 0), then date filed, both MSB first.
  put(176, std::string("\x5C\x65\x39\x00\x5C\x65\x39\x04", 8), 8);
  put(186, std::string("\x01\x01", 2), 2);  // private + local
  std::string line1 = "\x03" "2" + personal;
  if (line1.size() > 255) line1.resize(255);
  m += line1 + "\r";
  m += "\x03" "2" "your move as soon as possible as your turn will be passed in 3 days!\r";
  m += " \r";
  m += '\0';
  return m;
}

class WordpostRun : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(door());
    std::filesystem::create_directory(mail());
  }

  std::string door() const { return (root_ / "door").string(); }
  std::string mail() const { return (root_ / "mail").string(); }
  std::string logPath() const { return (root_ / "wordpost.log").string(); }
  std::string at(const std::string& name) const { return (root_ / name).string(); }

  RunResult Run(const std::vector<std::string>& args = {"door", "mail"}, EnvList env = {},
                const std::string& stdoutPath = {}) {
    EnvList all = {{"WORDPOST_TEST_CLOCK", kClock}, {"WORDPOST_TEST_CONSOLE", "plain"}};
    all.insert(all.end(), env.begin(), env.end());
    return RunProgram(BinPath("wordpost_testhost"), args, root_.str(), all, stdoutPath);
  }

  void Notify(const std::string& name, const std::string& bytes) {
    test_common::WriteFile(std::filesystem::path(door()) / name, bytes);
  }

  std::string Log() const { return test_common::ReadFileText(logPath()); }

  test_common::TempDir root_;
};

/// The log a first run writes, with the given lines between Started and the end.
inline std::string FirstLog(const std::vector<std::string>& middle, const std::string& end) {
  std::string log = " \r\n\xFE\xFE\xFE Lexigrid Vantor - Version 1.10 - Log File\r\n \r\n";
  log += std::string(kStamp) + "Lexigrid Vantor - Version 1.10 - Started!\r\n";
  for (const std::string& line : middle) log += kStamp + line + "\r\n";
  log += std::string(kStamp) + end + "\r\n";
  return log;
}

}  // namespace drivertest
