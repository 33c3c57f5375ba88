/*
 * Words an I/O failure and prints it, turning to standard error when the console has failed before
 * or during the report.
 */
#include "driver/io_failure.h"

#include <cstdio>
#include <string>

#include "driver/presentation.h"
#include "support/cp437.h"
#include "support/status.h"

namespace driver {

std::string FailureText(support::ResultCode code, int err) {
  if (code == support::kGeneralFailure && err != 0) return support::Status(code, err, "").Cause();
  return std::string(support::DosCodeText(code));
}

int ReportIoFailure(platform::Console& console, support::ResultCode code, std::string_view what, int err) {
  std::string line = "Error " + std::to_string(code) + " (" + FailureText(code, err) + ") " + std::string(what);
  if (console.Error() == 0) {
    WarningLine(console, line);
    if (console.Error() == 0) console.CopyToStandardError(line);
  }
  // Asked afresh, because writing the line above may itself have failed.
  if (console.Error() != 0) {
    std::string shown = "wordpost: " + support::Cp437ToUtf8(line) + "\n";
    std::fputs(shown.c_str(), stderr);
  }
  // An exit status keeps eight bits: 256 would arrive as 0, which means success.
  return code <= 255 ? code : 255;
}

}  // namespace driver
