// wordpost DOORDIR EMAILDIR: one turn notice per door notification.

#include <string>
#include <vector>

#include "driver/wordpost_run.h"
#include "platform/console.h"
#include "platform/console_colour_guard.h"
#include "platform/context.h"

int main(int argc, char** argv) {
  platform::InstallConsoleGuards(platform::kStandardOutput);
  platform::Console console(platform::kStandardOutput, platform::DetectConsoleMode(platform::kStandardOutput));
  platform::InstallConsole(&console);
  std::vector<std::string> params(argv + 1, argv + argc);
  int code = driver::RunWordpost(params);
  // The exit code is held in a variable so that the console is restored before main returns.
  console.Restore();
  // The installed pointer refers to a local object, so it is withdrawn before that object is
  // destroyed.
  platform::InstallConsole(nullptr);
  return code;
}
