// DecodeScreenImage over arbitrary codes, counts and start cells, against
// the code table taken literally: colours, row advance to the start column
// below the previous row start, runs of 1 to 256 cells, a code whose
// operands lie beyond the count drawing nothing, cells past the buffer
// dropped. The buffer sits alone on the heap, so a store beyond it is an
// address-sanitizer report.

#include <cstdint>
#include <memory>

#include "driver/closing_screen.h"
#include "fuzz_input.h"

namespace {

using platform::CellBuffer;

void Reference(const std::uint8_t* img, std::size_t count, CellBuffer& cells, std::size_t start) {
  const std::size_t kCells = cells.size() / 2;
  std::uint8_t attr = 0;
  std::size_t row = start, pos = start;
  auto put = [&](std::uint8_t ch) {
    if (pos < kCells) {
      cells[2 * pos] = ch;
      cells[2 * pos + 1] = attr;
    }
    ++pos;
  };
  for (std::size_t i = 0; i < count;) {
    std::uint8_t c = img[i++];
    if (c <= 15) {
      attr = static_cast<std::uint8_t>((attr & 0xF0) | c);
    } else if (c <= 23) {
      attr = static_cast<std::uint8_t>((attr & 0x0F) | ((c - 16) << 4));
    } else if (c == 24) {
      row += 80;
      pos = row;
    } else if (c == 25) {
      if (i >= count) break;
      for (int n = img[i++]; n >= 0; --n) put(' ');
    } else if (c == 26) {
      if (i + 1 >= count) break;
      int n = img[i++];
      std::uint8_t ch = img[i++];
      for (; n >= 0; --n) put(ch);
    } else {
      put(c);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  std::uint16_t startWord = in.Word();
  // Mostly on the screen, sometimes at or past its end.
  std::size_t start = startWord % 2200;
  std::string_view rest = in.Rest();
  const auto* img = reinterpret_cast<const std::uint8_t*>(rest.data());

  auto got = std::make_unique<CellBuffer>();
  auto want = std::make_unique<CellBuffer>();
  for (std::size_t i = 0; i < got->size(); ++i) (*got)[i] = (*want)[i] = static_cast<std::uint8_t>(i * 7);
  driver::DecodeScreenImage(img, rest.size(), *got, start);
  Reference(img, rest.size(), *want, start);
  fuzz::Check(*got == *want, "the decoded cells differ from the code table");
  return 0;
}
