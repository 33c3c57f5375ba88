// The screen-image decoder, and the closing picture: the bytes generated at
// build time decode back to the art they were made from.

#include <gtest/gtest.h>

#include <vector>

#include "common/file_util.h"
#include "driver/art/closing_art.h"
#include "driver/closing_image.h"
#include "driver/closing_screen.h"
#include "platform/console_screen.h"

namespace {

using platform::CellBuffer;
using platform::CellOffset;

// Lays down a blank screen of light grey on black in character and attribute pairs. The decoder
// tests start from it, so a cell that still holds a space with 07h was not drawn on.
CellBuffer Cleared() {
  CellBuffer cells;
  for (std::size_t i = 0; i < cells.size(); i += 2) {
    cells[i] = ' ';
    cells[i + 1] = 0x07;
  }
  return cells;
}

// Decodes `code` onto a cleared screen. `start` counts cells, not bytes, which is why callers
// halve what CellOffset gives them.
CellBuffer Decode(const std::vector<std::uint8_t>& code, std::size_t start = 0) {
  CellBuffer cells = Cleared();
  driver::DecodeScreenImage(code.data(), code.size(), cells, start);
  return cells;
}

// One expected screen cell, with column and row counted from 1 as CellOffset takes them.
struct Cell {
  int column, row;
  std::uint8_t ch, attr;
};

struct DecodeCase {
  const char* name;
  std::vector<std::uint8_t> code;
  std::size_t start;
  std::vector<Cell> expect;  // cells that must hold these values
  std::vector<Cell> untouched;  // cells that must still be cleared
};

// The decoder starts with attribute 0, so even a blank it draws (00h) differs from a cleared one
// (07h). A run's count byte is one less than its length: 25, 79 draws 80 spaces, and 26, 255 draws
// 256 characters, which is three rows of 80 and 16 cells of row 4. In the wrap case, 85 spaces
// from column 3 take 78 cells of row 1 and 7 of row 2; code 24 then lands on column 3 of row 2,
// where B replaces one of those spaces.
TEST(DecodeScreenImage, CodesDrawAsSpecified) {
  const std::vector<DecodeCase> cases = {
      {"run of one", {26, 0, 65}, 0, {{1, 1, 'A', 0x00}}, {{2, 1, ' ', 0x07}}},
      {"80 spaces fill a row", {15, 25, 79}, 0, {{1, 1, ' ', 0x0F}, {80, 1, ' ', 0x0F}},
       {{1, 2, ' ', 0x07}}},
      {"background keeps foreground", {15, 17, 'x'}, 0, {{1, 1, 'x', 0x1F}}, {}},
      {"foreground keeps background", {17, 14, 'x'}, 0, {{1, 1, 'x', 0x1E}}, {}},
      {"code 27 is a glyph", {12, 27}, 0, {{1, 1, 27, 0x0C}}, {}},
      {"run of 256", {26, 255, '*'}, 0, {{1, 1, '*', 0}, {80, 3, '*', 0}, {16, 4, '*', 0}},
       {{17, 4, ' ', 0x07}}},
      // The run wraps into row 2; the row advance still goes to the row below
      // row 1, at the start column, not below the wrapped text.
      {"row advance after a wrap", {25, 84, 24, 'B'}, CellOffset(3, 1) / 2,
       {{3, 2, 'B', 0}, {80, 1, ' ', 0}, {7, 2, ' ', 0}}, {{8, 2, ' ', 0x07}, {3, 3, ' ', 0x07}}},
      {"row advance keeps the start column", {'a', 24, 'b'}, CellOffset(10, 5) / 2,
       {{10, 5, 'a', 0}, {10, 6, 'b', 0}}, {{1, 6, ' ', 0x07}}},
      // Operands past the count: nothing is drawn for that code.
      {"space run cut short", {'a', 25}, 0, {{1, 1, 'a', 0}}, {{2, 1, ' ', 0x07}}},
      {"char run cut short", {'a', 26, 5}, 0, {{1, 1, 'a', 0}}, {{2, 1, ' ', 0x07}}},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    CellBuffer cells = Decode(c.code, c.start);
    for (const Cell& e : c.expect) {
      EXPECT_EQ(cells[CellOffset(e.column, e.row)], e.ch) << e.column << "," << e.row;
      EXPECT_EQ(cells[CellOffset(e.column, e.row) + 1], e.attr) << e.column << "," << e.row;
    }
    // These cells lie just past a run or beside a row advance, so a run one cell too long or a
    // wrong start column shows up here.
    for (const Cell& e : c.untouched) {
      EXPECT_EQ(cells[CellOffset(e.column, e.row)], e.ch) << e.column << "," << e.row;
      EXPECT_EQ(cells[CellOffset(e.column, e.row) + 1], e.attr) << e.column << "," << e.row;
    }
  }
}

TEST(DecodeScreenImage, NeverWritesPastTheBuffer) {
  // 30 row advances from row 1 and long runs at the bottom right.
  std::vector<std::uint8_t> code(30, 24);
  // 256 z's and 256 spaces, met only after the row advances have gone far below row 25.
  code.insert(code.end(), {26, 255, 'z', 25, 255});
  CellBuffer cells = Decode(code, CellOffset(79, 24) / 2);
  // From column 70 of the last row only 11 of the 256 cells fit; the run must still fill those, up
  // to the corner.
  std::vector<std::uint8_t> bottom = {26, 255, 'q'};
  CellBuffer tail = Decode(bottom, CellOffset(70, 25) / 2);
  EXPECT_EQ(tail[CellOffset(80, 25)], 'q');
  EXPECT_EQ(cells[CellOffset(79, 24)], ' ');
}

std::string ReadArtSource() { return test_common::ReadFileText(WORDPOST_CLOSING_ART); }

// Parses the art source afresh and compares it cell by cell with what the built-in bytes draw, so
// an image that no longer matches its source fails here.
TEST(ClosingPicture, GeneratedBytesDecodeToTheArt) {
  art::ArtGrid grid;
  std::string error;
  ASSERT_TRUE(art::ParseClosingArt(ReadArtSource(), &grid, &error)) << error;

  CellBuffer cells = Cleared();
  driver::DecodeScreenImage(driver::kClosingImage, driver::kClosingImageSize, cells, 0);
  for (int row = 1; row <= platform::kScreenRows; ++row) {
    for (int column = 1; column <= platform::kScreenColumns; ++column) {
      SCOPED_TRACE(testing::Message() << "column " << column << " row " << row);
      std::uint8_t ch = cells[CellOffset(column, row)];
      std::uint8_t attr = cells[CellOffset(column, row) + 1];
      if (row > art::kArtRows) {
        // Nothing below row 21: the cursor's rows stay clear.
        EXPECT_EQ(ch, ' ');
        EXPECT_EQ(attr, 0x07);
        continue;
      }
      // The grid counts from 0, the screen from 1.
      const art::ArtCell& want = grid[row - 1][column - 1];
      EXPECT_EQ(ch, want.ch);
      // Compares the whole high nibble, so a stray top bit (80h) fails as well as a wrong
      // background.
      EXPECT_EQ(attr >> 4, want.bg);
      if (want.ch != ' ') {
        EXPECT_EQ(attr & 0x0F, want.fg);  // a blank's ink does not show
      }
    }
  }
}

TEST(ClosingPicture, ArtSpellsTheProductAndThanks) {
  art::ArtGrid grid;
  std::string error;
  ASSERT_TRUE(art::ParseClosingArt(ReadArtSource(), &grid, &error)) << error;
  // Rows are joined with nothing between them, and the search needs each phrase as unbroken plain
  // letters.
  std::string all;
  for (const auto& row : grid) {
    for (const art::ArtCell& cell : row) all += static_cast<char>(cell.ch);
  }
  EXPECT_NE(all.find("Lexigrid Msg Convertor"), std::string::npos);
  EXPECT_NE(all.find("Thank you"), std::string::npos);
}

TEST(ClosingArtEncoder, RoundTripsEveryByteAndColour) {
  // Every character 0-255 (the code bytes 0-26 among them), runs of every
  // kind, colour changes on blanks and glyphs.
  art::ArtGrid grid;
  for (int r = 0; r < art::kArtRows; ++r) {
    for (int c = 0; c < art::kArtColumns; ++c) {
      art::ArtCell& cell = grid[r][c];
      // Cell index across the whole grid. The first four rows hold 320 cells, enough for all 256
      // byte values. Below them, every third row is blank and the others repeat each letter nine
      // times. The foreground changes every 5 cells and the background, on odd rows, every 7, so
      // colour changes fall inside the runs.
      int n = r * art::kArtColumns + c;
      cell.ch = static_cast<std::uint8_t>(r < 4 ? n % 256 : (r % 3 == 0 ? ' ' : 'A' + c / 9));
      cell.fg = static_cast<std::uint8_t>((n / 5) % 16);
      cell.bg = static_cast<std::uint8_t>(r % 2 == 0 ? 0 : (n / 7) % 8);
    }
  }
  std::vector<std::uint8_t> code = art::EncodeClosingArt(grid);
  CellBuffer cells = Decode(code);
  for (int r = 0; r < art::kArtRows; ++r) {
    for (int c = 0; c < art::kArtColumns; ++c) {
      const art::ArtCell& want = grid[r][c];
      std::uint8_t attr = cells[CellOffset(c + 1, r + 1) + 1];
      // ASSERT stops at the first wrong cell, since one bad code can shift everything drawn after
      // it.
      ASSERT_EQ(cells[CellOffset(c + 1, r + 1)], want.ch) << c << "," << r;
      ASSERT_EQ(attr >> 4, want.bg) << c << "," << r;
      if (want.ch != ' ') {
        ASSERT_EQ(attr & 0x0F, want.fg) << c << "," << r;
      }
    }
  }
}

// Each source goes just past a limit: a line of 81 glyphs, G after the last hex digit F,
// background 8 where 7 is the highest, and text before any block header.
TEST(ClosingArtParser, RejectsWhatItCannotDraw) {
  art::ArtGrid grid;
  std::string error;
  const struct {
    const char* source;
    const char* why;
  } cases[] = {
      {"[glyphs]\n" "123456789012345678901234567890123456789012345678901234567890123456789012345678901\n",
       "wider than 80"},
      {"[fg]\nG\n", "bad colour"},
      {"[bg]\n8\n", "bad colour"},
      {"stray text\n", "outside a block"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_FALSE(art::ParseClosingArt(c.source, &grid, &error));
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
  }
  std::string tooTall = "[glyphs]\n";
  // 22 rows, one more than the art may have; only the refusal is checked, not its message.
  for (int i = 0; i < 22; ++i) tooTall += "x\n";
  EXPECT_FALSE(art::ParseClosingArt(tooTall, &grid, &error));
}

}  // namespace
