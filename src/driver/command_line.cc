/*
 * Normalises a directory parameter so names can be appended directly; an empty one becomes a lone
 * backslash.
 */
#include "driver/command_line.h"

#include "support/string_utils.h"

namespace driver {

support::Text DirectoryParameter(std::string_view parameter) {
  support::Text dir = support::UpperText(support::Text(parameter));
  if (dir.empty() || dir.back() != '\\') dir.push_back('\\');
  return dir;
}

}  // namespace driver
