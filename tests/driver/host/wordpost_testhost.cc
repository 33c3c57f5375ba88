// wordpost for the tests: the same run as the real program, with the seams
// it cannot reach from outside set from the environment.
//
//   WORDPOST_TEST_PROBES   answers of the environment probes, e.g.
//                          "desqview=0205 dos=20.30 share=0" (hex version
//                          word; DOS major.minor as reported; share 0 or 1);
//                          keys left out keep the host's answers
//   WORDPOST_TEST_CLOCK    a fixed local time "YYYY-MM-DD HH:MM:SS"
//   WORDPOST_TEST_CONSOLE  "colour", "mono" or "plain": the renderer, whatever
//                          the output is; the delays are then skipped

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "driver/wordpost_run.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/console_colour_guard.h"
#include "platform/context.h"
#include "platform/environment_probes.h"

namespace {

class TestProbes final : public platform::EnvironmentProbes {
 public:
  bool desqView = false;
  std::uint16_t desqViewVersion = 0;
  std::uint16_t dosCode = platform::HostProbes().DosVersionCode();
  bool share = platform::HostProbes().ShareInstalled();

  bool DetectDesqView(std::uint16_t* version) override {
    *version = desqView ? desqViewVersion : 0;
    return desqView;
  }
  std::uint16_t DosVersionCode() override { return dosCode; }
  bool ShareInstalled() override { return share; }
};

/// The local clock, or a fixed time; with or without the waits.
class TestClock final : public platform::Clock {
 public:
  platform::LocalTime Now() override { return fixed ? time : platform::LocalClock().Now(); }
  void Sleep(int ms) override {
    if (waits) platform::SleepFor(ms);
  }
  bool fixed = false;
  platform::LocalTime time;
  bool waits = true;
};

void ParseProbes(const char* spec, TestProbes* probes) {
  std::istringstream words(spec);
  std::string word;
  while (words >> word) {
    std::size_t eq = word.find('=');
    std::string key = word.substr(0, eq);
    std::string value = eq == std::string::npos ? "" : word.substr(eq + 1);
    if (key == "desqview") {
      probes->desqView = true;
      probes->desqViewVersion = static_cast<std::uint16_t>(std::strtoul(value.c_str(), nullptr, 16));
    } else if (key == "dos") {
      unsigned major = 0, minor = 0;
      std::sscanf(value.c_str(), "%u.%u", &major, &minor);
      probes->dosCode = platform::DosVersionCodeOf(static_cast<std::uint8_t>(major),
                                                   static_cast<std::uint8_t>(minor));
    } else if (key == "share") {
      probes->share = value != "0";
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  TestProbes probes;
  if (const char* spec = std::getenv("WORDPOST_TEST_PROBES")) ParseProbes(spec, &probes);

  TestClock clock;
  if (const char* when = std::getenv("WORDPOST_TEST_CLOCK")) {
    platform::LocalTime& t = clock.time;
    std::sscanf(when, "%d-%d-%d %d:%d:%d", &t.year, &t.month, &t.day, &t.hour, &t.minute,
                &t.second);
    clock.fixed = true;
  }
  platform::InstallClock(&clock);
  platform::InstallProbes(&probes);

  platform::ConsoleMode mode = platform::DetectConsoleMode(platform::kStandardOutput);
  if (const char* forced = std::getenv("WORDPOST_TEST_CONSOLE")) {
    clock.waits = false;
    if (std::strcmp(forced, "colour") == 0) mode = platform::ConsoleMode::kColourTerminal;
    if (std::strcmp(forced, "mono") == 0) mode = platform::ConsoleMode::kMonoTerminal;
    if (std::strcmp(forced, "plain") == 0) mode = platform::ConsoleMode::kPlain;
  }

  platform::InstallConsoleGuards(platform::kStandardOutput);
  platform::Console console(platform::kStandardOutput, mode);
  platform::InstallConsole(&console);
  std::vector<std::string> params(argv + 1, argv + argc);
  int code = driver::RunWordpost(params);
  console.Restore();
  platform::InstallConsole(nullptr);
  return code;
}
