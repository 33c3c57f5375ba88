#pragma once
// The services the program reaches process-wide, in one place: the file
// system (every file call), the clock (local time and the console's waits),
// the environment probes, the console of the run and the views of area
// directories. Code reaches each through TheContext() (or the accessors
// below); main, the test host or a test puts its own in place with the
// Install functions, which hand back what was there.

namespace platform {

class FileSystem;
class Clock;
class EnvironmentProbes;
class AreaViews;
class Console;

struct Context {
  FileSystem* files = nullptr;
  Clock* clock = nullptr;
  EnvironmentProbes* probes = nullptr;
  Console* console = nullptr;  // null: a console on standard output, made when first asked for
  AreaViews* views = nullptr;  // kept over `files`: reset when it is replaced
};

/// The process context, set up with the real services on first use.
Context& TheContext();

inline FileSystem& Files() { return *TheContext().files; }
inline Clock& TheClock() { return *TheContext().clock; }
inline EnvironmentProbes& Probes() { return *TheContext().probes; }
inline AreaViews& Views() { return *TheContext().views; }
Console& TheConsole();

/// Put `fs` (not owned) in place of the file system; null restores the real
/// one. Returns the one before.
FileSystem* InstallFileSystem(FileSystem* fs);
/// The same for the clock.
Clock* InstallClock(Clock* clock);
/// The same for the environment probes.
EnvironmentProbes* InstallProbes(EnvironmentProbes* probes);
/// The same for the console (null: the one on standard output).
Console* InstallConsole(Console* console);

}  // namespace platform
