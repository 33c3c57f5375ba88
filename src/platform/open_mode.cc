/*
 * Keeps one mode byte that callers read and overwrite through a reference.
 */
#include "platform/open_mode.h"

namespace platform {

std::uint8_t& DefaultOpenMode() {
  static std::uint8_t mode = 0x02;
  return mode;
}

}  // namespace platform
