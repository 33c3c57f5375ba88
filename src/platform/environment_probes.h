#pragma once
// What the program asks of its surroundings before it touches a shared file:
// a DESQview installation, the DOS version (OS/2's DOS emulation reports a
// major number of 10 or more) and the SHARE file-sharing program. On Linux
// the answers are fixed (HostProbes); tests give other answers.

#include <cstdint>

namespace platform {

class EnvironmentProbes {
 public:
  virtual ~EnvironmentProbes() = default;
  /// DESQview's installation check: true with its version word in *version
  /// (major in the high byte, minor in the low one).
  virtual bool DetectDesqView(std::uint16_t* version) = 0;
  /// The major version divided by 10 in the high byte, the minor in the low.
  virtual std::uint16_t DosVersionCode() = 0;
  virtual bool ShareInstalled() = 0;
};

/// DosVersionCode's value for a version major.minor as DOS reports it.
constexpr std::uint16_t DosVersionCodeOf(std::uint8_t major, std::uint8_t minor) {
  return static_cast<std::uint16_t>(((major / 10) << 8) | minor);
}

/// The host's answers: no DESQview, a plain DOS version (7.10), and SHARE
/// installed, since the host shares files between processes by itself.
EnvironmentProbes& HostProbes();

}  // namespace platform
