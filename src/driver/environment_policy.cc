/*
 * Turns the probes' answers into a record of the surroundings, reports them on the console and
 * settles the SHARE policy. Detection has to come first, since both reports test its record. The
 * two SHARE checks differ only in what a missing SHARE means. When it is found, either one changes
 * the shared default open mode, which affects only opens that read it afterwards.
 */
#include "driver/environment_policy.h"

#include <cstdio>
#include <string>

#include "driver/presentation.h"
#include "platform/open_mode.h"

namespace driver {
namespace {

// Two bells, then the text, as the warning shows it.
const std::string kShareNotDetected = std::string{kBell, kBell} + "Share Not Detected!";

void ShareFound(Console& console) {
  StatusLine(console, "Share Detected!");
  platform::DefaultOpenMode() = kShareOpenMode;
}

}  // namespace

EnvironmentState DetectEnvironment(EnvironmentProbes& probes) {
  EnvironmentState env;
  std::uint16_t version = 0;
  env.desqViewPresent = probes.DetectDesqView(&version);
  env.desqViewVersion = env.desqViewPresent ? version : 0;
  env.os2Present = probes.DosVersionCode() >= 256;
  env.multitaskerPresent = env.desqViewPresent || env.os2Present;
  return env;
}

Text VersionText(std::uint16_t value) {
  // The low byte counts hundredths: 0x021A gives 2 + 26 / 100, shown as "2.26". A low byte of 100
  // or more carries over, so 0x0164 shows as "2.00".
  double number = (value >> 8) + (value & 0xFF) / 100.0;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%4.2f", number);
  return Text(buf);
}

void ReportDesqView(Console& console, const EnvironmentState& env) {
  if (!env.desqViewPresent) return;
  StatusLine(console, (Text("DesqView ") + VersionText(env.desqViewVersion) + " Detected").view());
}

void ReportOs2(Console& console, const EnvironmentState& env, EnvironmentProbes& probes) {
  if (!env.os2Present) return;
  StatusLine(console, (Text("OS/2 ") + VersionText(probes.DosVersionCode()) + " Detected").view());
}

void PreferShare(Console& console, EnvironmentProbes& probes) {
  if (probes.ShareInstalled()) {
    ShareFound(console);
    return;
  }
  // The default open mode stays as it was on this path.
  WarningLine(console, kShareNotDetected);
  WarningLine(console, "Continuing without Share Support");
  console.Wait(2000);
}

bool RequireShare(Console& console, EnvironmentProbes& probes) {
  if (probes.ShareInstalled()) {
    ShareFound(console);
    return true;
  }
  WarningLine(console, kShareNotDetected);
  WarningLine(console, "Share MUST be loaded for this program to operate");
  console.WriteLine();
  return false;
}

}  // namespace driver
