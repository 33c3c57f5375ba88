#pragma once
// What the program makes of its surroundings: the DESQview and OS/2 reports
// and the SHARE policy (refuse to run under a multitasker without SHARE).

#include <cstdint>

#include "platform/console.h"
#include "platform/environment_probes.h"
#include "support/text.h"

namespace driver {

using platform::Console;
using platform::EnvironmentProbes;
using support::Text;

/// Read/write access with deny-none sharing, once SHARE is found.
inline constexpr std::uint8_t kShareOpenMode = 0x42;

struct EnvironmentState {
  bool desqViewPresent = false;
  std::uint16_t desqViewVersion = 0;  // 0 when DESQview is absent
  bool os2Present = false;
  bool multitaskerPresent = false;
};

/// Asks the probes once, before anything is shown.
EnvironmentState DetectEnvironment(EnvironmentProbes& probes);

/// high byte + low byte / 100 with two decimals, at least 4 characters wide.
Text VersionText(std::uint16_t value);

void ReportDesqView(Console& console, const EnvironmentState& env);
/// Asks for the DOS version afresh.
void ReportOs2(Console& console, const EnvironmentState& env, EnvironmentProbes& probes);
/// Without a multitasker: SHARE is welcome, its absence only warned about.
void PreferShare(Console& console, EnvironmentProbes& probes);
/// Under a multitasker: false when SHARE is missing and the run must end (exit 1).
bool RequireShare(Console& console, EnvironmentProbes& probes);

}  // namespace driver
