// The console: PC screen model and the three renderers, seen from the bytes
// they write. A SOCK_SEQPACKET pair keeps every write(2) as one message, so
// the tests can tell how many writes a piece of output took.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/console_colour_guard.h"
#include "support/cp437.h"
#include "common/fixed_clock.h"

namespace {

using platform::Console;
using platform::ConsoleMode;

class Output {
 public:
  Output() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK, 0, fds_), 0); }
  ~Output() {
    ::close(fds_[0]);
    if (fds_[1] >= 0) ::close(fds_[1]);
  }
  int fd() const { return fds_[1]; }
  void CloseReader() { ::shutdown(fds_[0], SHUT_RDWR); }
  /// Every write so far, one entry each.
  std::vector<std::string> Writes() {
    std::vector<std::string> writes;
    char buf[65536];
    ssize_t n;
    while ((n = ::recv(fds_[0], buf, sizeof buf, 0)) > 0) writes.emplace_back(buf, n);
    return writes;
  }
  std::string All() {
    std::string all;
    for (const std::string& w : Writes()) all += w;
    return all;
  }

 private:
  int fds_[2] = {-1, -1};
};


TEST(ConsolePlain, LinesWithGlyphsAndNoEscapes) {
  test_common::FixedClock clock;  // adds the waits up instead of taking them
  Output out;
  {
    Console console(out.fd(), ConsoleMode::kPlain);
    clock.slept = 0;
    console.ClearScreen();
    console.SetTextColor(12);
    // ESC [2J from a file, a bell, a backspace, box and bullet bytes.
    console.WriteLine("\xFE name \x1b[2J\x07\x08 \xC4\xC4");
    console.WriteLine();
    console.Wait(500);
    console.MoveCursor(5, 5);
    console.WriteLine("end");
  }
  EXPECT_EQ(out.All(), "■ name ←[2J ──\n\nend\n");
  EXPECT_EQ(clock.slept, 0);
}

TEST(ConsolePlain, EveryByteButControlsShowsItsGlyph) {
  Output out;
  {
    Console console(out.fd(), ConsoleMode::kPlain);
    for (int b = 0; b < 256; ++b) {
      if (b == 7 || b == 8 || b == 10 || b == 13) continue;
      console.Write(std::string(1, static_cast<char>(b)));
    }
    console.WriteLine();
  }
  std::string expected;
  for (int b = 0; b < 256; ++b) {
    if (b == 7 || b == 8 || b == 10 || b == 13) continue;
    expected += support::Cp437Glyph(static_cast<std::uint8_t>(b));
  }
  EXPECT_EQ(out.All(), expected + "\n");
}

TEST(ConsolePlain, ScreenAsRowsWithTrailingBlanksCut) {
  Output out;
  {
    Console console(out.fd(), ConsoleMode::kPlain);
    console.Write("pending");  // an unfinished line ends before the picture
    console.ClearScreen();
    auto& cells = console.Cells();
    cells[platform::CellOffset(3, 1)] = 'A';
    cells[platform::CellOffset(80, 2)] = 0xDB;
    cells[platform::CellOffset(1, 4)] = 'z';
    console.MoveCursor(1, 23);
    console.PresentCells();
    console.Flush();
  }
  EXPECT_EQ(out.All(), "pending\n  A\n" + std::string(79, ' ') + "█\n\nz\n");
}

TEST(ConsoleTerminal, ColoursFollowThePcPalette) {
  // PC colour -> ANSI foreground; the PC puts blue where ANSI has red.
  const struct {
    std::uint8_t pc;
    const char* sgr;
  } cases[] = {{0, "30"}, {1, "34"},  {2, "32"},  {3, "36"},  {4, "31"},  {5, "35"},
               {6, "33"}, {7, "37"},  {8, "90"},  {9, "94"},  {10, "92"}, {11, "96"},
               {12, "91"}, {13, "95"}, {14, "93"}, {15, "97"}};
  for (const auto& c : cases) {
    Output out;
    {
      Console console(out.fd(), ConsoleMode::kColourTerminal);
      console.SetTextColor(c.pc == 7 ? 0 : 7);
      console.Write("a");
      console.SetTextColor(c.pc);
      console.Write("b");
      console.Flush();
    }
    std::string all = out.All();
    EXPECT_NE(all.find(std::string("\x1b[") + c.sgr + "mb"), std::string::npos)
        << int(c.pc) << ": " << all;
    EXPECT_EQ(all.substr(all.size() - 4), "\x1b[0m") << "colours restored at the end";
  }
}

// The PC screen always has a background, black unless the program sets
// another: it goes with every colour, so that bright white stays legible on
// a light terminal theme.
TEST(ConsoleTerminal, TheBackgroundGoesWithEveryColour) {
  Output out;
  {
    Console console(out.fd(), ConsoleMode::kColourTerminal);
    console.SetTextColor(15);
    console.WriteLine("x");
    console.SetTextBackground(4);
    console.WriteLine("y");
  }
  std::vector<std::string> writes = out.Writes();
  ASSERT_GE(writes.size(), 2u);
  EXPECT_EQ(writes[0], "\x1b[97;40mx\r\n");
  EXPECT_EQ(writes[1], "\x1b[41my\r\n");
}

// Bytes from a file go out as glyphs, 7 and 8 too; the program's own
// texts keep their controls.
TEST(ConsoleTerminal, FileBytesAreGlyphsProgramControlsAct) {
  Output out;
  {
    Console console(out.fd(), ConsoleMode::kMonoTerminal);
    console.Write("\x07");
    console.WriteGlyphs(std::string("Mallory") + std::string(7, '\x08') + "Alice\x07");
    console.WriteLine();
  }
  EXPECT_EQ(out.All(), "\aMallory◘◘◘◘◘◘◘Alice•\r\n");
}

TEST(ConsoleTerminal, ControlsActAndFileBytesShowAsGlyphs) {
  test_common::FixedClock clock;  // adds the waits up instead of taking them
  Output out;
  {
    Console console(out.fd(), ConsoleMode::kMonoTerminal);
    clock.slept = 0;
    console.SetTextColor(12);
    console.ClearScreen();
    console.WriteLine("\x07\x1b[2J\x9B\x08!");
    console.MoveCursor(1, 23);
    console.Wait(1000);
  }
  // No colour in mono mode; ESC shows as ←, CSI byte 9Bh as ¢; bell and
  // backspace act as the console controls they are.
  EXPECT_EQ(out.All(), "\x1b[2J\x1b[H\a←[2J¢\b!\r\n\x1b[23;1H");
  EXPECT_EQ(clock.slept, 1000);
}

TEST(ConsoleTerminal, ClosingScreenGoesOutInOneWrite) {
  test_common::FixedClock clock;  // the wait is counted, not taken
  Output out;
  {
    Console console(out.fd(), ConsoleMode::kColourTerminal);
    console.WriteLine("before");
    console.SetTextColor(7);
    console.SetTextBackground(0);
    console.ClearScreen();
    console.Cells()[platform::CellOffset(1, 1)] = 'Q';
    console.Cells()[platform::CellOffset(1, 1) + 1] = 0x1E;  // yellow on blue
    console.MoveCursor(1, 23);
    console.PresentCells();
    console.Wait(1000);
    EXPECT_EQ(console.Screen().CursorRow(), 23);
    EXPECT_EQ(console.Screen().CursorColumn(), 1);
  }
  std::vector<std::string> writes = out.Writes();
  ASSERT_EQ(writes.size(), 3u);  // the line, the screen, the colour reset
  const std::string& screen = writes[1];
  EXPECT_NE(screen.find("\x1b[2J\x1b[H"), std::string::npos);
  EXPECT_NE(screen.find("\x1b[1;1H\x1b[93;44mQ"), std::string::npos);
  EXPECT_NE(screen.find("\x1b[25;1H"), std::string::npos);
  EXPECT_EQ(screen.substr(screen.size() - 7), "\x1b[23;1H") << "cursor left on row 23";
  EXPECT_EQ(writes[2], "\x1b[0m");
}

TEST(ConsoleErrors, FailedWriteIsKeptAndReported) {
  std::signal(SIGPIPE, SIG_IGN);
  Output out;
  out.CloseReader();
  Console console(out.fd(), ConsoleMode::kPlain);
  EXPECT_NE(console.WriteLine("lost"), 0);
  support::ResultCode first = console.Error();
  EXPECT_NE(first, 0);
  EXPECT_EQ(console.WriteLine("also lost"), first);
}

TEST(ConsoleGuards, TerminatingSignalResetsColoursFirst) {
  for (bool coloured : {true, false}) {
    SCOPED_TRACE(coloured);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      platform::InstallConsoleGuards(fds[1]);
      if (coloured) platform::NoteColoursChanged();
      ::raise(SIGTERM);
      ::_exit(0);
    }
    ::close(fds[1]);
    std::string got;
    char buf[64];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) got.append(buf, n);
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "the signal still ends it";
    EXPECT_EQ(got, coloured ? "\x1b[0m\r\n" : "");
  }
}

TEST(PcScreen, WrapsAndScrollsLikeTheTextScreen) {
  platform::PcScreen screen;
  screen.SetTextColor(14);
  screen.SetTextBackground(1);
  EXPECT_EQ(screen.Attribute(), 0x1E);
  screen.Clear();
  for (int i = 0; i < 80; ++i) screen.Put('a');
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_EQ(screen.CursorRow(), 2);
  screen.MoveCursor(80, 25);
  screen.Put('z');  // the last cell: the screen moves up one row
  EXPECT_EQ(screen.CharAt(80, 24), 'z');
  EXPECT_EQ(screen.CursorRow(), 25);
  EXPECT_EQ(screen.CharAt(1, 1), ' ');  // the row of 'a's scrolled off the top
  screen.SetTextColor(3);
  EXPECT_EQ(screen.Attribute(), 0x13);
}

}  // namespace
