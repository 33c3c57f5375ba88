#pragma once
// The program's text console: the PC screen model and a renderer that shows
// it on the host. Text is bytes in the DOS code page; every byte is drawn as
// its CP437 glyph except the console controls 7 (bell), 8 (backspace),
// 10 (line feed) and 13 (return), so no byte from a file reaches a terminal
// raw. Output is buffered and written at line ends, before waits and on
// Flush; the first failing write is kept and every later call reports it.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/console_renderer.h"
#include "platform/console_screen.h"
#include "support/result_code.h"

namespace platform {

using support::ResultCode;

/// The process's standard output.
inline constexpr int kStandardOutput = 1;

class Console {
 public:
  Console(int fd, ConsoleMode mode);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;
  /// Flushes and restores the terminal's colours (errors ignored there).
  ~Console();

  ConsoleMode Mode() const { return mode_; }
  /// The first write failure as a DOS code, 0 while none happened.
  ResultCode Error() const { return error_; }

  void SetTextColor(std::uint8_t c) { screen_.SetTextColor(c); }
  void SetTextBackground(std::uint8_t b);
  std::uint8_t Attribute() const { return screen_.Attribute(); }

  ResultCode ClearScreen();
  ResultCode Write(std::string_view cp437);
  /// Writes bytes that come from a file (a player's name): every one as
  /// its glyph, 7 and 8 included, so that no name can ring the bell or
  /// back over the text before it. Program texts keep their controls.
  ResultCode WriteGlyphs(std::string_view cp437);
  /// Writes the text, then ends the line (and writes the output out).
  ResultCode WriteLine(std::string_view cp437 = {});
  ResultCode MoveCursor(int column, int row);
  /// Waits on a terminal (by the context's clock); elsewhere returns at
  /// once. Flushes first.
  ResultCode Wait(int milliseconds);

  /// The cell buffer for direct stores; PresentCells shows it.
  CellBuffer& Cells() { return screen_.Cells(); }
  const PcScreen& Screen() const { return screen_; }
  /// Queues the whole cell buffer and the cursor as one piece of output,
  /// which goes out together with anything queued before it.
  ResultCode PresentCells();

  /// Where the output is no terminal (cron, a pipe, a file): the line on
  /// standard error too, so that a run whose output is thrown away still
  /// tells someone. Write errors there are ignored.
  void CopyToStandardError(std::string_view cp437Line);

  ResultCode Flush();
  /// Puts the terminal's own colours back and flushes.
  ResultCode Restore();

 private:
  void Put(std::uint8_t ch);

  int fd_;
  ConsoleMode mode_;
  std::unique_ptr<ConsoleRenderer> renderer_;
  PcScreen screen_;
  std::string pending_;
  ResultCode error_ = 0;
};

}  // namespace platform
