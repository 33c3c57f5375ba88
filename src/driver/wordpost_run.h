#pragma once
// One run of wordpost: environment checks, run log, command line, the scan
// of the door directory with one turn notice per notification, the closing
// screen. Exposed as a function so that tests can run it in-process.

#include <string>
#include <vector>

namespace driver {

/// Runs the program over its parameters (the argument vector less the
/// program name) and returns the process exit code: 0 normal end, 1 wrong
/// parameter count or SHARE missing under a multitasker, else the number of
/// the I/O error that ended the run. The console, the environment probes,
/// the clock and the file system are those of the process context
/// (platform/context.h).
int RunWordpost(const std::vector<std::string>& params);

}  // namespace driver
