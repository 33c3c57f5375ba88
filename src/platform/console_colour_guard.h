#pragma once
// The terminal gets its own colours back however the process ends: on a
// normal return the console restores them; on a terminating signal a handler
// writes the reset before the signal takes its usual course.

namespace platform {

/// Ignores SIGPIPE, so that a write to a closed pipe fails with an error
/// number instead of killing the process, and installs the reset handler
/// for SIGINT, SIGTERM, SIGHUP and SIGQUIT writing to fd.
void InstallConsoleGuards(int fd);
/// Called by a renderer when it changed the terminal's colours.
void NoteColoursChanged();
/// Called once the colours have been reset.
void NoteColoursRestored();

}  // namespace platform
