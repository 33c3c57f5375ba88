#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "platform/console_renderer.h"

namespace platform {

ConsoleMode DetectConsoleMode(int fd) {
  if (::isatty(fd) != 1) return ConsoleMode::kPlain;
  const char* noColour = std::getenv("NO_COLOR");
  const char* term = std::getenv("TERM");
  // No cursor addressing: no moves, no clears, lines as they come.
  if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0 ||
      std::strcmp(term, "unknown") == 0) {
    return ConsoleMode::kDumbTerminal;
  }
  if (noColour != nullptr && *noColour != '\0') return ConsoleMode::kMonoTerminal;
  return ConsoleMode::kColourTerminal;
}

}  // namespace platform
