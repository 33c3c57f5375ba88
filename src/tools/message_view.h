#pragma once
// What show and list print of a message.

#include <cstdint>
#include <string>

#include "msgbase/message.h"

namespace tools {

/// The header block of show, one "Name: value" line each, ending in a newline.
std::string HeaderLines(const msgbase::Message& m);

/// The text lines of a message read at a width, one output line each.
/// Control lines are left out unless `kludges`, which shows them with "@"
/// for the leading byte 1.
std::string TextLines(const msgbase::Message& m, bool kludges);

}  // namespace tools
