#pragma once
#include <cstdint>

namespace support {

/// A FidoNet address: zone, net, node, point.
struct NetAddress {
  std::uint16_t zone = 0;
  std::uint16_t net = 0;
  std::uint16_t node = 0;
  std::uint16_t point = 0;
  friend bool operator==(const NetAddress&, const NetAddress&) = default;
};

}  // namespace support
