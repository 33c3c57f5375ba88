#pragma once
// The run's end on an I/O failure, told by its DOS code and in words.

#include <string>
#include <string_view>

#include "platform/console.h"
#include "support/result_code.h"

namespace driver {

/// The words of a failure: its code's, but for 31 ("general failure"),
/// which stands for every host error without a DOS twin and so names no
/// cause: there the words of `err`, the errno behind it, when known
/// ("device or resource busy").
std::string FailureText(support::ResultCode code, int err);

/// The one-line report of an I/O failure that ends the run, on the console,
/// or on standard error when the console itself failed: "Error N (words)
/// what", the words as FailureText tells them. Returns the exit code: the
/// error number.
int ReportIoFailure(platform::Console& console, support::ResultCode code, std::string_view what,
                    int err = 0);

}  // namespace driver
