#pragma once
// The services the program reaches process-wide, in one place: the file
// system (every file call), the clock (local time and the console's waits),
// the environment probes and the console of the run. Code reaches each through TheContext() (or the accessors
// below); main, the test host or a test puts its own in place with the
// Install functions, which hand back what was there.

#include <vector>

namespace platform {

class FileSystem;
class Clock;
class EnvironmentProbes;
class Console;

struct Context {
  FileSystem* files = nullptr;
  Clock* clock = nullptr;
  EnvironmentProbes* probes = nullptr;
  Console* console = nullptr;  // null: a console on standard output, made when first asked for
  /// Called when `files` is replaced: what holds descriptors or watches of
  /// the file system going out lets go of them (caches of directories).
  std::vector<void (*)()> onFilesReplaced;
};

/// The process context, set up with the real services on first use.
Context& TheContext();

inline FileSystem& Files() { return *TheContext().files; }
inline Clock& TheClock() { return *TheContext().clock; }
inline EnvironmentProbes& Probes() { return *TheContext().probes; }
Console& TheConsole();

/// Put `fs` (not owned) in place of the file system; null restores the real
/// one. Returns the one before.
FileSystem* InstallFileSystem(FileSystem* fs);
/// Adds `hook` to those called when the file system is replaced (once per hook).
void OnFileSystemReplaced(void (*hook)());
/// The same for the clock.
Clock* InstallClock(Clock* clock);
/// The same for the environment probes.
EnvironmentProbes* InstallProbes(EnvironmentProbes* probes);
/// The same for the console (null: the one on standard output).
Console* InstallConsole(Console* console);

}  // namespace platform
