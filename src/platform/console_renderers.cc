// Terminal renderers: ANSI control sequences, CP437 shown as UTF-8 glyphs.

#include <string_view>

#include "platform/console_colour_guard.h"
#include "platform/console_renderer.h"
#include "support/cp437.h"

namespace platform {
namespace {

// PC palette order (blue before red) to ANSI colour order.
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

class AnsiRenderer final : public ConsoleRenderer {
 public:
  explicit AnsiRenderer(bool colour) : colour_(colour) {}

  void Glyph(std::uint8_t ch, std::uint8_t attr, std::string& out) override {
    ShowAttribute(attr, out);
    out += support::Cp437Glyph(ch);
  }

  void Control(std::uint8_t c, std::string& out) override {
    switch (c) {
      case 7: out += '\a'; break;
      case 8: out += '\b'; break;
      case 10: out += '\n'; break;
      case 13: out += '\r'; break;
      default: break;
    }
  }

  void LineEnd(std::string& out) override { out += "\r\n"; }

  void Clear(std::uint8_t attr, std::string& out) override {
    ShowAttribute(attr, out);
    out += "\x1b[2J\x1b[H";
  }

  void MoveCursor(int column, int row, std::string& out) override {
    out += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
  }

  void Screen(const PcScreen& screen, std::string& out) override {
    for (int row = 1; row <= kScreenRows; ++row) {
      MoveCursor(1, row, out);
      for (int column = 1; column <= kScreenColumns; ++column) {
        std::uint8_t ch = screen.CharAt(column, row);
        ShowAttribute(screen.AttrAt(column, row), out);
        // Every cell byte is a picture here, controls included.
        out += support::Cp437Glyph(ch);
      }
    }
    MoveCursor(screen.CursorColumn(), screen.CursorRow(), out);
    ShowAttribute(screen.Attribute(), out);
  }


  void Restore(std::string& out) override {
    if (touched_) {
      out += "\x1b[0m";
      touched_ = false;
      NoteColoursRestored();
      shownFg_ = shownBg_ = -1;
    }
  }

  bool Waits() const override { return true; }

 private:
  void ShowAttribute(std::uint8_t attr, std::string& out) {
    if (!colour_) return;
    int fg = attr & 0x0F;
    // The PC screen always has a background: set with every colour, so
    // that text stays legible on a light terminal theme.
    int bg = (attr >> 4) & 0x07;
    if (fg == shownFg_ && bg == shownBg_) return;
    std::string sgr = "\x1b[";
    if (fg != shownFg_) sgr += std::to_string((fg < 8 ? 30 : 90) + kAnsiOfPc[fg & 7]);
    if (bg != shownBg_) {
      if (fg != shownFg_) sgr += ';';
      sgr += std::to_string(40 + kAnsiOfPc[bg]);
    }
    out += sgr + "m";
    shownFg_ = fg;
    shownBg_ = bg;
    if (!touched_) {
      touched_ = true;
      NoteColoursChanged();
    }
  }

  bool colour_;
  bool touched_ = false;
  int shownFg_ = -1;
  int shownBg_ = -1;
};

// Lines a log can hold: no escapes, no bell, no cursor; the screen as rows.
class PlainRenderer final : public ConsoleRenderer {
 public:
  void Glyph(std::uint8_t ch, std::uint8_t, std::string& out) override {
    out += support::Cp437Glyph(ch);
    atLineStart_ = false;
  }

  void Control(std::uint8_t c, std::string& out) override {
    if (c == 10) LineEnd(out);  // bell, backspace and return mean nothing here
  }

  void LineEnd(std::string& out) override {
    out += '\n';
    atLineStart_ = true;
  }

  void Clear(std::uint8_t, std::string& out) override {
    if (!atLineStart_) LineEnd(out);
  }

  void MoveCursor(int, int, std::string&) override {}

  void Screen(const PcScreen& screen, std::string& out) override {
    if (!atLineStart_) LineEnd(out);
    std::string rows;
    std::size_t keep = 0;  // rows up to the last one that shows anything
    for (int row = 1; row <= kScreenRows; ++row) {
      int last = kScreenColumns;
      while (last >= 1 && IsBlank(screen.CharAt(last, row))) --last;
      for (int column = 1; column <= last; ++column) {
        rows += support::Cp437Glyph(screen.CharAt(column, row));
      }
      rows += '\n';
      if (last >= 1) keep = rows.size();
    }
    out.append(rows, 0, keep);
  }

  void Restore(std::string&) override {}
  bool Waits() const override { return false; }

 private:
  static bool IsBlank(std::uint8_t ch) { return ch == ' ' || ch == 0 || ch == 255; }
  bool atLineStart_ = true;
};

}  // namespace

std::unique_ptr<ConsoleRenderer> MakeConsoleRenderer(ConsoleMode mode) {
  switch (mode) {
    case ConsoleMode::kColourTerminal: return std::make_unique<AnsiRenderer>(true);
    case ConsoleMode::kMonoTerminal: return std::make_unique<AnsiRenderer>(false);
    case ConsoleMode::kDumbTerminal:
    case ConsoleMode::kPlain: break;
  }
  return std::make_unique<PlainRenderer>();
}

}  // namespace platform
