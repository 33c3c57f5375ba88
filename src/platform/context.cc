#include "platform/context.h"

#include "platform/area_view.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/environment_probes.h"
#include "platform/file_system.h"

namespace platform {

Context& TheContext() {
  static Context context = [] {
    // Never destroyed: at exit the file system a view would close its
    // descriptors through may be gone already; the kernel closes them.
    static AreaViews* views = new AreaViews;
    Context c;
    c.files = &RealFileSystem();
    c.clock = &LocalClock();
    c.probes = &HostProbes();
    c.views = views;
    return c;
  }();
  return context;
}

FileSystem* InstallFileSystem(FileSystem* fs) {
  Context& c = TheContext();
  FileSystem* before = c.files;
  // The views' descriptors and watches belong to the file system going out.
  c.views->Reset();
  c.files = fs != nullptr ? fs : &RealFileSystem();
  return before;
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
    static Console standardOutput(kStandardOutput, DetectConsoleMode(kStandardOutput));
    c.console = &standardOutput;
  }
  return *c.console;
}

Console* InstallConsole(Console* console) {
  Context& c = TheContext();
  Console* before = c.console;
  c.console = console;
  return before;
}

}  // namespace platform
