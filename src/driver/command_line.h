#pragma once
#include <string_view>

#include "support/text.h"

namespace driver {

/// A directory parameter as the run uses it: upper-cased (a-z only), cut to
/// 255 characters, with a backslash appended when it does not end in one.
support::Text DirectoryParameter(std::string_view parameter);

}  // namespace driver
