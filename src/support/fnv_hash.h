#pragma once
// FNV-1a, 64 bits: a cheap hash of bytes by which a journal tells its own
// records (and a message its own bytes) from torn or foreign ones. No
// defence against a forger; only against accidents.

#include <cstddef>
#include <cstdint>

namespace support {

inline constexpr std::uint64_t kFnv1aStart = 0xcbf29ce484222325ull;

/// The hash `h` of some bytes carried on over `count` more: the hash of
/// them all, for bytes that come a piece at a time.
inline std::uint64_t Fnv1aMore(std::uint64_t h, const void* data, std::size_t count) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  for (std::size_t i = 0; i < count; ++i) h = (h ^ bytes[i]) * 0x100000001b3ull;
  return h;
}

inline std::uint64_t Fnv1a(const void* data, std::size_t count) { return Fnv1aMore(kFnv1aStart, data, count); }

}  // namespace support
