#pragma once
// The process's current directory. The msgarea tool works inside the area
// directory it is given, so that a path of any length can name it.

#include <string>

#include "support/result_code.h"

namespace platform {

/// Makes the host directory `hostDir` (not a DOS-form name) the current
/// one. 0 on success; else the DOS code, 3 when it or a directory on the
/// way is missing, and the system's reason text in *reason.
support::ResultCode EnterHostDirectory(const std::string& hostDir, std::string* reason);

}  // namespace platform
