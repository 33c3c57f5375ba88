#pragma once
// The message numbers of the area in the current directory from one
// directory read, ascending, each once: a walk with SeekNext reads the
// directory again at every step, which grows with the square of the area.

#include <cstdint>
#include <vector>

namespace tools {

std::vector<std::int32_t> MessageNumbers();

}  // namespace tools
