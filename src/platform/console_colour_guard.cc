/*
 * Resets the terminal's colours when a signal ends the process. InstallConsoleGuards stores the
 * descriptor and the two Note functions keep the flag; the handler reads both, hence their
 * volatile sig_atomic_t type.
 */
#include "platform/console_colour_guard.h"

#include <csignal>
#include <initializer_list>
#include <unistd.h>

namespace platform {
namespace {

volatile std::sig_atomic_t gColoursChanged = 0;
volatile std::sig_atomic_t gGuardFd = -1;

extern "C" void ResetColoursAndDie(int sig) {
  if (gColoursChanged && gGuardFd >= 0) {
    static const char kReset[] = "\x1b[0m\r\n";
    ssize_t ignored = ::write(gGuardFd, kReset, sizeof kReset - 1);
    (void)ignored;
  }
  // With the default action back, the raised signal ends the process once the handler returns, so
  // the parent sees a death by that signal.
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

}  // namespace

void InstallConsoleGuards(int fd) {
  gGuardFd = fd;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);

  struct sigaction reset {};
  reset.sa_handler = ResetColoursAndDie;
  sigemptyset(&reset.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(sig, &reset, nullptr);
}

void NoteColoursChanged() { gColoursChanged = 1; }
void NoteColoursRestored() { gColoursChanged = 0; }

}  // namespace platform
