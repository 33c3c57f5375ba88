#pragma once
// Runs the real msgarea binary in a child process with a given stdin and
// extra environment, and collects its exit code and output.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace tools_test {

struct RunResult {
  int exitCode = -1;  // -1 when the child did not exit normally (a crash)
  std::string out;
  std::string err;
};

/// The built tool: $WORDPOST_BIN_DIR/msgarea.
std::string ToolPath();

RunResult RunTool(const std::vector<std::string>& args, const std::string& input = "",
                  const std::vector<std::pair<std::string, std::string>>& env = {});

/// A fresh directory under the system temp dir, removed at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

std::string ReadFile(const std::filesystem::path& p);
void WriteFile(const std::filesystem::path& p, const std::string& bytes);

/// A stored message as bytes: a 190-byte header with the given fields, the
/// text and the final 0.
std::string MessageFile(const std::string& from, const std::string& to, const std::string& subject,
                        const std::string& dateField, unsigned attr, const std::string& text);

}  // namespace tools_test
