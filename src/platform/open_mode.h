#pragma once
#include <cstdint>

namespace platform {

/// The process-wide default file-open mode (a DOS open-mode byte): 2 at start,
/// 42h once SHARE is found; the shared file access sets it before each open.
std::uint8_t& DefaultOpenMode();

}  // namespace platform
