#pragma once
// Running the real binaries from the driver tests, output captured.

#include <string>
#include <utility>
#include <vector>

namespace drivertest {

struct RunResult {
  int exitCode = -1;  // 128 + signal number when killed
  std::string out;
  std::string err;
};

using EnvList = std::vector<std::pair<std::string, std::string>>;

/// Runs binary with args in cwd; stdout and stderr go to files (so the
/// program sees no terminal), stdin is /dev/null. env entries are set on top
/// of this process's environment; an entry with an empty value is removed.
/// stdoutPath, when given, receives the standard output instead (e.g. /dev/full).
RunResult RunProgram(const std::string& binary, const std::vector<std::string>& args,
                     const std::string& cwd, const EnvList& env = {},
                     const std::string& stdoutPath = {});

/// A program built into WORDPOST_BIN_DIR.
std::string BinPath(const std::string& name);

/// Splits on "\n" (a final "\n" makes no empty last line).
std::vector<std::string> Lines(const std::string& text);

}  // namespace drivertest
