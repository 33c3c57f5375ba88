#pragma once
// The full-screen picture at the end of a normal run, and the run-length
// screen-image code it is stored in.

#include <cstddef>
#include <cstdint>

#include "platform/console.h"
#include "platform/console_screen.h"

namespace driver {

/// Screen-image codes, by byte value.
inline constexpr std::uint8_t kImageRowAdvance = 24;
inline constexpr std::uint8_t kImageSpaces = 25;
inline constexpr std::uint8_t kImageRun = 26;

/// Draws `count` bytes of screen-image code into the cell buffer from the
/// cell with index `startCell` (0 is row 1, column 1). A row advance goes to
/// the start column one row below the previous row start. A code whose
/// operands lie beyond `count` draws nothing and ends the image; cells that
/// would fall beyond the buffer are dropped.
void DecodeScreenImage(const std::uint8_t* image, std::size_t count, platform::CellBuffer& cells,
                       std::size_t startCell);

/// Clears the screen light grey on black, draws the closing picture, leaves
/// the cursor at column 1, row 23, shows it all in one write and waits 1 s.
void ShowClosingScreen(platform::Console& console);

}  // namespace driver
