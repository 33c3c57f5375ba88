/*
 * Gives fixed, stateless answers through one object shared by the whole process.
 */
#include "platform/environment_probes.h"

namespace platform {
namespace {

class LinuxProbes final : public EnvironmentProbes {
 public:
  bool DetectDesqView(std::uint16_t* version) override {
    *version = 0;
    return false;
  }
  // 7 / 10 is 0 in whole numbers, so 7.10 becomes 0x000A.
  std::uint16_t DosVersionCode() override { return DosVersionCodeOf(7, 10); }
  bool ShareInstalled() override { return true; }
};

}  // namespace

EnvironmentProbes& HostProbes() {
  static LinuxProbes probes;
  return probes;
}

}  // namespace platform
