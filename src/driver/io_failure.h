#pragma once
#include <string_view>

#include "platform/console.h"
#include "support/result_code.h"

namespace driver {

/// A short description of a DOS error number ("access denied").
std::string_view DosErrorText(support::ResultCode code);

/// The one-line report of an I/O failure that ends the run, on the console,
/// or on standard error when the console itself failed. Returns the exit
/// code: the error number.
int ReportIoFailure(platform::Console& console, support::ResultCode code, std::string_view what);

}  // namespace driver
