/*
 * Turns a text drawing of a screen into the byte codes that the screen decoder draws. The parser
 * fills one grid from separate glyph, foreground and background blocks, each setting one property
 * of the cells, so the blocks may come in any order. The encoder then walks the grid row by row
 * and carries the current colours along, writing a colour code only when a visible colour changes.
 */
#include "driver/art/closing_art.h"

#include "support/cp437.h"

namespace art {
namespace {

enum class Block { kNone, kGlyphs, kFg, kBg };

// Writes the value only on success; the limit is 15 for foregrounds and 7 for backgrounds, so "9"
// is refused in a [bg] row.
bool MapDigit(char c, int limit, std::uint8_t* value) {
  int v = -1;
  if (c == '.') v = 0;
  else if (c >= '0' && c <= '9') v = c - '0';
  else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  if (v < 0 || v > limit) return false;
  *value = static_cast<std::uint8_t>(v);
  return true;
}

bool IsBlankCell(const ArtCell& cell) { return cell.ch == ' ' && cell.bg == 0; }

}  // namespace

// On failure the grid keeps what was read before the error; on success error is left untouched.
bool ParseClosingArt(std::string_view source, ArtGrid* grid, std::string* error) {
  *grid = ArtGrid{};
  Block block = Block::kNone;
  int row = 0;
  int lineNumber = 0;
  auto fail = [&](const std::string& why) {
    *error = "line " + std::to_string(lineNumber) + ": " + why;
    return false;
  };
  while (!source.empty()) {
    std::size_t end = source.find('\n');
    std::string_view line = source.substr(0, end);
    source.remove_prefix(end == std::string_view::npos ? source.size() : end + 1);
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    if (line == "[glyphs]" || line == "[fg]" || line == "[bg]") {
      block = line == "[glyphs]" ? Block::kGlyphs : line == "[fg]" ? Block::kFg : Block::kBg;
      row = 0;
      continue;
    }
    if (block == Block::kNone) {
      // Comment lines work only before the first block; inside one, "#" is a glyph or a bad
      // colour.
      if (line.empty() || line.front() == '#') continue;
      return fail("text outside a block");
    }
    if (row >= kArtRows) {
      // Empty lines are tolerated after the last row, but earlier in a block each one counts as a
      // row.
      if (line.empty()) continue;
      return fail("more than " + std::to_string(kArtRows) + " rows");
    }
    auto& cells = (*grid)[row];
    if (block == Block::kGlyphs) {
      // Converts before measuring, so the width is counted in cells and not in UTF-8 bytes.
      std::string bytes = support::Utf8ToCp437(line);
      if (bytes.size() > kArtColumns) return fail("row wider than 80 cells");
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        cells[i].ch = static_cast<std::uint8_t>(bytes[i]);
      }
    } else {
      if (line.size() > kArtColumns) return fail("map row wider than 80 cells");
      for (std::size_t i = 0; i < line.size(); ++i) {
        std::uint8_t& value = block == Block::kFg ? cells[i].fg : cells[i].bg;
        if (!MapDigit(line[i], block == Block::kFg ? 15 : 7, &value)) {
          return fail(std::string("bad colour '") + line[i] + "'");
        }
      }
    }
    ++row;
  }
  return true;
}

std::vector<std::uint8_t> EncodeClosingArt(const ArtGrid& grid) {
  std::vector<std::uint8_t> out;
  int fg = 0;  // the decoder starts black on black
  int bg = 0;
  int lastRow = kArtRows - 1;
  auto rowIsBlank = [&](int r) {
    for (const ArtCell& cell : grid[r]) {
      if (!IsBlankCell(cell)) return false;
    }
    return true;
  };
  while (lastRow >= 0 && rowIsBlank(lastRow)) --lastRow;

  for (int r = 0; r <= lastRow; ++r) {
    // The code moves to the start of the next row, so blanks at the end of a row can be left out.
    if (r > 0) out.push_back(24);
    const auto& cells = grid[r];
    int end = kArtColumns;
    while (end > 0 && IsBlankCell(cells[end - 1])) --end;
    for (int c = 0; c < end;) {
      const ArtCell& cell = cells[c];
      // A blank's foreground does not show, so it never costs a code.
      bool blank = cell.ch == ' ';
      if (cell.bg != bg) {
        out.push_back(static_cast<std::uint8_t>(16 + cell.bg));
        bg = cell.bg;
      }
      if (!blank && cell.fg != fg) {
        out.push_back(cell.fg);
        fg = cell.fg;
      }
      // The count byte holds run - 1, which limits a run to 256 cells: five blanks become 25, 4.
      int run = 1;
      while (c + run < end && run < 256) {
        const ArtCell& next = cells[c + run];
        if (next.ch != cell.ch || next.bg != cell.bg || (!blank && next.fg != cell.fg)) break;
        ++run;
      }
      if (blank && run >= 2) {
        out.push_back(25);
        out.push_back(static_cast<std::uint8_t>(run - 1));
      } else if (run >= 4 || cell.ch <= 26) {
        // Bytes 0-26 are codes themselves; as characters they need a run.
        out.push_back(26);
        out.push_back(static_cast<std::uint8_t>(run - 1));
        out.push_back(cell.ch);
      } else {
        // A character run costs three bytes, so up to three equal characters are no longer written
        // singly.
        for (int i = 0; i < run; ++i) out.push_back(cell.ch);
      }
      c += run;
    }
  }
  return out;
}

}  // namespace art
