/*
 * Keeps the cell array, cursor and current attribute of the text screen in step. Put relies on the
 * cursor being inside the screen, which the clamping in MoveCursor and the wrap in Put maintain.
 */
#include "platform/console_screen.h"

#include <algorithm>
#include <cstring>

namespace platform {

CellBuffer PcScreen::BlankCells() {
  CellBuffer cells;
  for (std::size_t i = 0; i < cells.size(); i += 2) {
    cells[i] = ' ';
    cells[i + 1] = 0x07;
  }
  return cells;
}

void PcScreen::Clear() {
  for (std::size_t i = 0; i < cells_.size(); i += 2) {
    cells_[i] = ' ';
    cells_[i + 1] = attr_;
  }
  column_ = 1;
  row_ = 1;
}

void PcScreen::MoveCursor(int column, int row) {
  column_ = std::clamp(column, 1, kScreenColumns);
  row_ = std::clamp(row, 1, kScreenRows);
}

void PcScreen::Put(std::uint8_t ch) {
  std::size_t at = CellOffset(column_, row_);
  cells_[at] = ch;
  cells_[at + 1] = attr_;
  // Wraps at once: a character put at column 80, row 25 scrolls the screen and leaves the cursor
  // at column 1, row 25.
  if (++column_ > kScreenColumns) {
    column_ = 1;
    LineFeed();
  }
}

void PcScreen::LineFeed() {
  if (row_ < kScreenRows) {
    ++row_;
  } else {
    ScrollUp();
  }
}

void PcScreen::ScrollUp() {
  constexpr std::size_t kRowBytes = kScreenColumns * 2;
  // The ranges overlap, so memmove: 3840 bytes move up by 160.
  std::memmove(cells_.data(), cells_.data() + kRowBytes, cells_.size() - kRowBytes);
  for (std::size_t i = cells_.size() - kRowBytes; i < cells_.size(); i += 2) {
    cells_[i] = ' ';
    cells_[i + 1] = attr_;
  }
}

}  // namespace platform
