/*
 * Expands a compact byte stream into character and attribute pairs in the console's cell buffer,
 * then presents them together. Colour codes set state that later cells take, so byte order
 * matters.
 */
#include "driver/closing_screen.h"

#include "driver/closing_image.h"
#include "driver/presentation.h"

namespace driver {
namespace {

constexpr std::size_t kCells = platform::kScreenBytes / 2;

}  // namespace

void DecodeScreenImage(const std::uint8_t* image, std::size_t count, platform::CellBuffer& cells,
                       std::size_t startCell) {
  // Black on black: drawn characters stay invisible until the image sets a colour.
  std::uint8_t attr = 0;
  std::size_t rowStart = startCell;
  std::size_t at = startCell;
  auto put = [&](std::uint8_t ch, std::size_t times) {
    for (std::size_t i = 0; i < times; ++i, ++at) {
      if (at < kCells) {
        cells[at * 2] = ch;
        cells[at * 2 + 1] = attr;
      }
    }
  };
  std::size_t i = 0;
  while (i < count) {
    std::uint8_t c = image[i++];
    if (c <= 15) {
      attr = static_cast<std::uint8_t>((attr & 0xF0) | c);
    } else if (c <= 23) {
      // Replaces the background and keeps the foreground: attribute 0x07 with byte 17 becomes
      // 0x17.
      attr = static_cast<std::uint8_t>((attr & 0x0F) | ((c - 16) << 4));
    } else if (c == kImageRowAdvance) {
      rowStart += platform::kScreenColumns;
      at = rowStart;
    } else if (c == kImageSpaces) {
      if (i + 1 > count) return;
      // The operand holds the count less one: 0 draws one space, 255 draws 256.
      put(' ', std::size_t{image[i]} + 1);
      i += 1;
    } else if (c == kImageRun) {
      if (i + 2 > count) return;
      put(image[i + 1], std::size_t{image[i]} + 1);
      i += 2;
    } else {
      put(c, 1);
    }
  }
}

void ShowClosingScreen(platform::Console& console) {
  console.SetTextColor(kLightGrey);
  console.SetTextBackground(kBlack);
  console.ClearScreen();
  DecodeScreenImage(kClosingImage, kClosingImageSize, console.Cells(), 0);
  console.MoveCursor(1, 23);
  console.PresentCells();
  console.Wait(1000);
}

}  // namespace driver
