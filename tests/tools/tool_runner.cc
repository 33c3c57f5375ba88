/*
 * Runs the tool with its input taken from a temporary file, and builds the bytes of message files
 * for tests to store.
 */
#include "tool_runner.h"

#include <algorithm>

namespace tools_test {

RunResult RunTool(const std::vector<std::string>& args, const std::string& input,
                  const test_common::EnvList& env, const std::string& stdoutPath) {
  // Stays in scope until RunChild returns, since the child's input lies inside.
  TempDir io;
  const std::string in = (io.path() / "in").string();
  WriteFile(in, input);
  return test_common::RunChild(ToolPath(), args, std::filesystem::current_path().string(),
                               {in, env, stdoutPath});
}

std::string MessageFile(const std::string& from, const std::string& to, const std::string& subject,
                        const std::string& dateField, unsigned attr, const std::string& text) {
  std::string m(190, '\0');
  // Each replace swaps equal lengths, so the header stays 190 bytes; a 40-character name is cut to
  // 35, leaving byte 35 zero.
  m.replace(0, std::min<std::size_t>(from.size(), 35), from.substr(0, 35));
  m.replace(36, std::min<std::size_t>(to.size(), 35), to.substr(0, 35));
  m.replace(72, std::min<std::size_t>(subject.size(), 71), subject.substr(0, 71));
  m.replace(144, std::min<std::size_t>(dateField.size(), 19), dateField.substr(0, 19));
  // Low byte first: 0x0104 is stored as 04 01.
  m[186] = static_cast<char>(attr & 0xFF);
  m[187] = static_cast<char>(attr >> 8);
  return m + text + std::string(1, '\0');
}

}  // namespace tools_test
