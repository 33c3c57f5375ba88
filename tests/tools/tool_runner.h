#pragma once
// Runs the real msgarea binary in a child process with a given stdin and
// extra environment, and collects its exit code and output; the shared temp
// dir and file helpers under the names the tool tests use.

#include <filesystem>
#include <string>
#include <vector>

#include "common/child_process.h"
#include "common/file_util.h"
#include "common/temp_dir.h"

namespace tools_test {

using RunResult = test_common::ChildResult;
using test_common::TempDir;
using test_common::WriteFile;

/// The built tool: $WORDPOST_BIN_DIR/msgarea.
inline std::string ToolPath() { return test_common::BinPath("msgarea"); }

/// In the current directory; env entries on top of this process's
/// environment; the standard output to `stdoutPath` (a device such as
/// /dev/full) instead of the capture when given.
RunResult RunTool(const std::vector<std::string>& args, const std::string& input = "",
                  const test_common::EnvList& env = {}, const std::string& stdoutPath = "");

inline std::string ReadFile(const std::filesystem::path& p) { return test_common::ReadFileText(p); }

/// A stored message as bytes: a 190-byte header with the given fields, the
/// text and the final 0.
std::string MessageFile(const std::string& from, const std::string& to, const std::string& subject,
                        const std::string& dateField, unsigned attr, const std::string& text);

}  // namespace tools_test
