#pragma once
// Shows a support::Text in test failures as a quoted string.

#include <ostream>

#include "support/text.h"

namespace support {

inline void PrintTo(const Text& t, std::ostream* os) { *os << '"' << t.view() << '"'; }

}  // namespace support
