#pragma once
// The shared child-process runner, called with a stdin path as the
// reliability tests do.

#include <string>
#include <vector>

#include "common/child_process.h"

namespace reliability {

using test_common::BinPath;
using test_common::Child;
using test_common::ChildResult;

inline ChildResult RunChild(const std::string& binary, const std::vector<std::string>& args,
                            const std::string& cwd, const std::string& stdinPath = "/dev/null",
                            int seconds = 120) {
  return test_common::RunChild(binary, args, cwd, {stdinPath, {}, {}}, seconds);
}

}  // namespace reliability
