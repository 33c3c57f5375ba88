#pragma once
// How the PC screen reaches the host: a renderer turns the console's
// operations into the bytes written to the output. Three kinds: a terminal
// with colours, a terminal without (NO_COLOR, TERM=dumb), and no terminal at
// all (cron, a pipe, a file), where the output is plain lines.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/console_screen.h"

namespace platform {

/// kDumbTerminal: a terminal without cursor addressing (TERM=dumb or
/// unset): plain lines as for a file, but it is a terminal, so nothing is
/// copied to standard error.
enum class ConsoleMode : std::uint8_t { kColourTerminal, kMonoTerminal, kDumbTerminal, kPlain };

class ConsoleRenderer {
 public:
  virtual ~ConsoleRenderer() = default;

  /// Shows one CP437 character that is no console control, in attribute attr.
  virtual void Glyph(std::uint8_t ch, std::uint8_t attr, std::string& out) = 0;
  /// One of the console controls: 7 bell, 8 backspace, 10 line feed, 13 return.
  virtual void Control(std::uint8_t c, std::string& out) = 0;
  /// The end of a line the program wrote.
  virtual void LineEnd(std::string& out) = 0;
  virtual void Clear(std::uint8_t attr, std::string& out) = 0;
  virtual void MoveCursor(int column, int row, std::string& out) = 0;
  /// The whole cell buffer at once, then the cursor where the screen has it.
  virtual void Screen(const PcScreen& screen, std::string& out) = 0;
  /// What puts the terminal back as the program found it.
  virtual void Restore(std::string& out) = 0;
  /// Whether the fixed delays are kept (only where a person watches).
  virtual bool Waits() const = 0;
};

std::unique_ptr<ConsoleRenderer> MakeConsoleRenderer(ConsoleMode mode);

/// The mode for an output: kPlain unless fd is a terminal; a terminal is
/// kMonoTerminal when NO_COLOR is set to a non-empty value or TERM is "dumb".
ConsoleMode DetectConsoleMode(int fd);

}  // namespace platform
