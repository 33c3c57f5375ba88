#pragma once
// The PC colour text screen as a model: 80 x 25 cells of character and
// attribute (the cell-buffer layout of the colour text adapter), a current
// attribute and a cursor. The renderers draw from it; the closing picture is
// stored straight into its cells.

#include <array>
#include <cstddef>
#include <cstdint>

namespace platform {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;
/// Bytes of the cell buffer: character, then attribute, row 1 first.
inline constexpr std::size_t kScreenBytes = kScreenColumns * kScreenRows * 2;

using CellBuffer = std::array<std::uint8_t, kScreenBytes>;

/// Byte offset of the cell at a 1-based column and row.
constexpr std::size_t CellOffset(int column, int row) {
  return static_cast<std::size_t>(((row - 1) * kScreenColumns + (column - 1)) * 2);
}

class PcScreen {
 public:
  /// Attribute bits: foreground 0-3, background 4-6, blink 7.
  std::uint8_t Attribute() const { return attr_; }
  /// Foreground c (0-15); clears the blink bit.
  void SetTextColor(std::uint8_t c) { attr_ = static_cast<std::uint8_t>((attr_ & 0x70) | (c & 0x0F)); }
  /// Background b (0-7).
  void SetTextBackground(std::uint8_t b) {
    attr_ = static_cast<std::uint8_t>((attr_ & 0x8F) | ((b & 0x07) << 4));
  }

  /// Every cell a space in the current attribute; cursor to column 1, row 1.
  void Clear();
  /// Cursor, 1-based; values outside the screen are clamped.
  void MoveCursor(int column, int row);
  int CursorColumn() const { return column_; }
  int CursorRow() const { return row_; }

  /// Stores a character at the cursor and moves it on, wrapping at the end of
  /// a row and scrolling at the bottom of the screen.
  void Put(std::uint8_t ch);
  void CarriageReturn() { column_ = 1; }
  void LineFeed();
  void Backspace() {
    if (column_ > 1) --column_;
  }

  CellBuffer& Cells() { return cells_; }
  const CellBuffer& Cells() const { return cells_; }
  std::uint8_t CharAt(int column, int row) const { return cells_[CellOffset(column, row)]; }
  std::uint8_t AttrAt(int column, int row) const { return cells_[CellOffset(column, row) + 1]; }

 private:
  void ScrollUp();

  std::uint8_t attr_ = 0x07;  // light grey on black, what a fresh console shows
  int column_ = 1;
  int row_ = 1;
  CellBuffer cells_ = BlankCells();

  static CellBuffer BlankCells();
};

}  // namespace platform
