/*
 * Holds the process-wide service pointers, filled with the real services on first use. The Install
 * functions swap one pointer and return the earlier one, so a caller can put it back later.
 * Nothing here takes ownership: an installed object must outlive its time in the context.
 */
#include "platform/context.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/environment_probes.h"
#include "platform/file_system.h"

namespace platform {

Context& TheContext() {
  static Context context = [] {
    Context c;
    c.files = &RealFileSystem();
    c.clock = &LocalClock();
    c.probes = &HostProbes();
    return c;
  }();
  return context;
}

FileSystem* InstallFileSystem(FileSystem* fs) {
  Context& c = TheContext();
  FileSystem* before = c.files;
  // Descriptors and watches held over calls belong to the file system going out.
  for (void (*hook)() : c.onFilesReplaced) hook();
  // Switched only after the hooks have run, so a hook that calls Files() still reaches the file
  // system its descriptors came from.
  c.files = fs != nullptr ? fs : &RealFileSystem();
  return before;
}

void OnFileSystemReplaced(void (*hook)()) {
  auto& hooks = TheContext().onFilesReplaced;
  if (std::find(hooks.begin(), hooks.end(), hook) == hooks.end()) hooks.push_back(hook);
}

Clock* InstallClock(Clock* clock) {
  Context& c = TheContext();
  Clock* before = c.clock;
  c.clock = clock != nullptr ? clock : &LocalClock();
  return before;
}

EnvironmentProbes* InstallProbes(EnvironmentProbes* probes) {
  Context& c = TheContext();
  EnvironmentProbes* before = c.probes;
  c.probes = probes != nullptr ? probes : &HostProbes();
  return before;
}

}  // namespace platform

namespace platform {

Console& TheConsole() {
  Context& c = TheContext();
  if (c.console == nullptr) {
    // Built only if no console was installed before the first request; the output's mode is
    // detected at that moment.
    static Console standardOutput(kStandardOutput, DetectConsoleMode(kStandardOutput));
    c.console = &standardOutput;
  }
  return *c.console;
}

Console* InstallConsole(Console* console) {
  Context& c = TheContext();
  Console* before = c.console;
  // Null is stored as it is, and the next TheConsole call then picks the standard output console.
  c.console = console;
  return before;
}

}  // namespace platform
