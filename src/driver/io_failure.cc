#include "driver/io_failure.h"

#include <cstdio>
#include <string>

#include "driver/presentation.h"
#include "support/cp437.h"
#include "support/status.h"

namespace driver {

std::string_view DosErrorText(support::ResultCode code) {
  switch (code) {
    case 2: return "file not found";
    case 3: return "path not found";
    case 4: return "too many open files";
    case 5: return "access denied";
    case 6: return "invalid handle";
    case 31: return "general failure";
    case 100: return "disk read error";
    case 101: return "disk write error";
    case 103: return "file not open";
    default: return "I/O error";
  }
}

std::string FailureText(support::ResultCode code, int err) {
  if (code == support::kGeneralFailure && err != 0) return support::Status(code, err, "").Cause();
  return std::string(DosErrorText(code));
}

int ReportIoFailure(platform::Console& console, support::ResultCode code, std::string_view what, int err) {
  std::string line = "Error " + std::to_string(code) + " (" + FailureText(code, err) + ") " + std::string(what);
  if (console.Error() == 0) {
    WarningLine(console, line);
    if (console.Error() == 0) console.CopyToStandardError(line);
  }
  if (console.Error() != 0) {
    std::string shown = "wordpost: " + support::Cp437ToUtf8(line) + "\n";
    std::fputs(shown.c_str(), stderr);
  }
  return code <= 255 ? code : 255;
}

}  // namespace driver
