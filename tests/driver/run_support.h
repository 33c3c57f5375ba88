#pragma once
// Running the real binaries from the driver tests, output captured.

#include <string>
#include <vector>

#include "common/child_process.h"

namespace drivertest {

using RunResult = test_common::ChildResult;
using test_common::BinPath;
using test_common::EnvList;
using test_common::Lines;

/// Runs binary with args in cwd, stdin from /dev/null, env entries on top of
/// this process's environment (an empty value removes the name). stdoutPath,
/// when given, receives the standard output instead (e.g. /dev/full).
inline RunResult RunProgram(const std::string& binary, const std::vector<std::string>& args,
                            const std::string& cwd, const EnvList& env = {},
                            const std::string& stdoutPath = {}) {
  return test_common::RunChild(binary, args, cwd, {"/dev/null", env, stdoutPath});
}

}  // namespace drivertest
