/*
 * Carries text and cursor operations out twice, once on the in-memory screen model and once
 * through the renderer, which appends bytes to pending_. Those bytes reach fd_ only in Flush,
 * which WriteLine, Wait, Restore and the destructor go through. The other operations just queue
 * and return error_, so a write failure shows up at the next flush and not where the text was
 * queued.
 */
#include "platform/console.h"

#include <cerrno>
#include <ctime>
#include <unistd.h>

#include "platform/clock.h"
#include "support/cp437.h"
#include "platform/dos_files.h"

namespace platform {

Console::Console(int fd, ConsoleMode mode)
    : fd_(fd), mode_(mode), renderer_(MakeConsoleRenderer(mode)) {}

Console::~Console() { Restore(); }

void Console::CopyToStandardError(std::string_view cp437Line) {
  if (mode_ != ConsoleMode::kPlain) return;
  const std::string line = support::Cp437ToUtf8(cp437Line) + "\n";
  // A write may take only part of the line: if 4 of 10 bytes went out, the next round starts at
  // offset 4. Failures end the copy without touching error_.
  for (std::size_t done = 0; done < line.size();) {
    const ssize_t n = ::write(2, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void Console::SetTextBackground(std::uint8_t b) { screen_.SetTextBackground(b); }

ResultCode Console::ClearScreen() {
  screen_.Clear();
  renderer_->Clear(screen_.Attribute(), pending_);
  return error_;
}

void Console::Put(std::uint8_t ch) {
  switch (ch) {
    case 7:
      break;
    case 8:
      screen_.Backspace();
      break;
    case 10:
      screen_.LineFeed();
      break;
    case 13:
      screen_.CarriageReturn();
      break;
    default:
      screen_.Put(ch);
      renderer_->Glyph(ch, screen_.Attribute(), pending_);
      // Leaves before the Control call below, which is for the four control bytes alone.
      return;
  }
  renderer_->Control(ch, pending_);
}

ResultCode Console::Write(std::string_view cp437) {
  for (char c : cp437) Put(static_cast<std::uint8_t>(c));
  return error_;
}

ResultCode Console::WriteGlyphs(std::string_view cp437) {
  for (char c : cp437) {
    const auto ch = static_cast<std::uint8_t>(c);
    screen_.Put(ch);
    renderer_->Glyph(ch, screen_.Attribute(), pending_);
  }
  return error_;
}

ResultCode Console::WriteLine(std::string_view cp437) {
  Write(cp437);
  // The model needs both steps, since its LineFeed keeps the column.
  screen_.CarriageReturn();
  screen_.LineFeed();
  renderer_->LineEnd(pending_);
  return Flush();
}

ResultCode Console::MoveCursor(int column, int row) {
  screen_.MoveCursor(column, row);
  // Passes on the clamped position: a request for column 100, row 30 reaches the renderer as 80,
  // 25.
  renderer_->MoveCursor(screen_.CursorColumn(), screen_.CursorRow(), pending_);
  return error_;
}

ResultCode Console::Wait(int milliseconds) {
  Flush();
  if (error_ == 0 && renderer_->Waits()) TheClock().Sleep(milliseconds);
  return error_;
}

ResultCode Console::PresentCells() {
  renderer_->Screen(screen_, pending_);
  return error_;
}

ResultCode Console::Flush() {
  // After a failure nothing more is written; the queue is emptied so that it does not keep
  // growing.
  if (error_ != 0) {
    pending_.clear();
    return error_;
  }
  std::size_t at = 0;
  while (at < pending_.size()) {
    ssize_t n = ::write(fd_, pending_.data() + at, pending_.size() - at);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = DosErrorFromErrno(errno, true);
      break;
    }
    at += static_cast<std::size_t>(n);
  }
  pending_.clear();
  return error_;
}

ResultCode Console::Restore() {
  renderer_->Restore(pending_);
  return Flush();
}

}  // namespace platform
