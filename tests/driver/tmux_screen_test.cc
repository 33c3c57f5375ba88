// wordpost on a real 80 x 25 terminal: tmux runs the real binary (real
// probes, real waits) and the captured screen must show the closing picture
// in colour, the cursor on row 23 and the terminal's own colours back.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "common/file_util.h"
#include "common/temp_dir.h"
#include "driver/art/closing_art.h"
#include "run_support.h"
#include "support/cp437.h"

namespace drivertest {
namespace {

std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

class Tmux {
 public:
  Tmux() : socket_("wordpost-test-" + std::to_string(::getpid())) {}
  ~Tmux() { Shell(Cmd("kill-server") + " 2>/dev/null"); }
  std::string Cmd(const std::string& args) const {
    return "tmux -L " + socket_ + " -f /dev/null " + args;
  }
  std::string Capture(const std::string& flags) const {
    return Shell(Cmd("capture-pane -p " + flags + " -t run"));
  }

 private:
  std::string socket_;
};

TEST(TmuxScreen, ClosingPictureColoursAndCursorOnARealTerminal) {
  if (Shell("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";

  test_common::TempDir root;
  std::filesystem::create_directory(root / "door");
  std::filesystem::create_directory(root / "mail");
  test_common::WriteFile(root / "door" / "MSG.1", "123456Eve\x1b[2J\r\n\r\n\r\n\r\nhi\r\n");

  Tmux tmux;
  // After the run the shell prints the exit code where the cursor was left.
  std::string command = "cd " + root.str() + " && env -u NO_COLOR " + BinPath("wordpost") +
                        " door mail; printf 'EXIT%s' $?; sleep 60";
  Shell(tmux.Cmd("new-session -d -s run -x 80 -y 25 \"" + command + "\""));
  std::string screen;
  for (int i = 0; i < 300 && screen.find("EXIT") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    screen = tmux.Capture("");
  }
  std::vector<std::string> rows = Lines(screen);
  ASSERT_GE(rows.size(), 23u) << screen;

  // Rows 1-21 are the picture, as the art draws it.
  art::ArtGrid grid;
  std::string error;
  ASSERT_TRUE(art::ParseClosingArt(test_common::ReadFileText(WORDPOST_CLOSING_ART), &grid, &error))
      << error;
  for (int r = 0; r < art::kArtRows; ++r) {
    std::string want;
    for (const art::ArtCell& cell : grid[r]) want += static_cast<char>(cell.ch);
    want.erase(want.find_last_not_of(' ') + 1);
    EXPECT_EQ(rows[r], support::Cp437ToUtf8(want)) << "row " << r + 1;
  }
  EXPECT_EQ(rows[21], "");
  EXPECT_EQ(rows[22].rfind("EXIT0", 0), 0u) << "cursor left at column 1, row 23";

  // In colour: the light blue frame and the tiles' background; the shell's
  // text after the run in the terminal's own colours.
  std::vector<std::string> coloured = Lines(tmux.Capture("-e"));
  ASSERT_GE(coloured.size(), 23u);
  EXPECT_NE(coloured[0].find("\x1b[94m"), std::string::npos) << coloured[0];
  EXPECT_NE(coloured[2].find("\x1b[43m"), std::string::npos) << coloured[2];
  const std::string& last = coloured[22];
  EXPECT_TRUE(last.rfind("EXIT0", 0) == 0 || last.rfind("\x1b[39m\x1b[49mEXIT0", 0) == 0) << last;

  // The run's lines went into the history when the picture cleared the
  // screen: the name's ESC [2J shows as text.
  std::string history = tmux.Capture("-S -200");
  EXPECT_NE(history.find("Sending Message to: Eve←[2J"), std::string::npos) << history;
  EXPECT_NE(history.find("■ Share Detected!"), std::string::npos);
}

}  // namespace
}  // namespace drivertest
