// wordpost's e-mail directory beside a crashmail node: what a SCAN does to
// the turn notices when that directory is also the node's NETMAIL area, and
// the settings that keep them home. The notices are Private and Local with
// net 0 and node 0 and no INTL line; crashmail takes them for netmail of its
// own to export, to 2:0/0 (its DEFAULTZONE 2).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/area_ptr.h"
#include "common/child_process.h"
#include "common/file_util.h"
#include "crashmail_node.h"

namespace interop_test {
namespace {

namespace fs = std::filesystem;

/// How the node's config treats the e-mail directory.
struct NodeSetup {
  bool route = true;             // ROUTE "*:*/*.*" to the uplink
  bool noExportNetmail = false;  // NOEXPORTNETMAIL
  bool emailIsNetmail = true;    // else a LOCALAREA, the NETMAIL area elsewhere
};

/// A notice as the library reads it.
struct Notice {
  std::string to;
  bool isPrivate = false, isLocal = false, isSent = false;
  std::vector<std::string> lines;
};

Notice ReadNotice(const fs::path& dir, std::int32_t number) {
  Notice n;
  test_common::AreaPtr area = test_common::OpenArea(dir.string());
  area->SetMessageNumber(number);
  area->ReadMessage();
  n.to = area->GetToName().str();
  n.isPrivate = area->IsPrivate();
  n.isLocal = area->IsLocal();
  n.isSent = area->IsSent();
  while (!area->AtTextEnd()) {
    support::Text line = area->ReadTextLine(255);
    if (line.empty() && area->AtTextEnd()) break;
    n.lines.push_back(line.str());
  }
  return n;
}

/// Every *.msg of a directory by number, with its bytes.
std::map<int, std::string> MessageFiles(const fs::path& dir) {
  std::map<int, std::string> files;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.size() > 4 && name.substr(name.size() - 4) == ".msg")
      files[std::atoi(name.c_str())] = test_common::ReadFileText(e.path());
  }
  return files;
}

std::vector<fs::path> OutboundFiles(const fs::path& outbound) {
  std::vector<fs::path> found;
  for (const auto& e : fs::recursive_directory_iterator(outbound))
    if (e.is_regular_file()) found.push_back(e.path());
  return found;
}

class WordpostBesideCrashmail : public ::testing::Test {
 protected:
  void SetUp() override {
    if (FindProgram("crashmail").empty())
      GTEST_SKIP() << "crashmail is not installed (apt-get install crashmail); interop not tested";
    ASSERT_TRUE(fs::exists(test_common::BinPath("wordpost"))) << "set WORDPOST_BIN_DIR";
    for (const char* sub : {"door", "node/in", "node/out", "node/pkt", "node/tmp", "node/netmail",
                            "node/email", "node/bad"})
      fs::create_directories(root_ / sub);
    // Two turns, as the door leaves them.
    test_common::WriteFile(root_ / "door/MSG.1",
                           "G0012 Alice Walker\r\nGame 12\r\nTurn 9\r\nOpponent: Bob Smith\r\n"
                           "Bob Smith played QUARTZ for 48 points. Please make\r\n");
    test_common::WriteFile(root_ / "door/MSG.2",
                           "G0031 Carol Diaz\r\nGame 31\r\nTurn 2\r\nOpponent: Dave Hale\r\n"
                           "Dave Hale invited you to a new game. Make\r\n");
  }

  fs::path Node(const char* sub) const { return root_ / "node" / sub; }

  /// The config of node 2:250/1 with uplink 2:250/2, as `setup` says.
  void WritePrefs(const NodeSetup& setup) const {
    const std::string b = (root_ / "node").string();
    std::ofstream prefs(root_ / "node.prefs");
    prefs << NodePrefsHead(b, "Sysop", "2:250/1", "2:250/2");
    if (setup.route) prefs << "ROUTE \"*:*/*.*\" \"2:250/2\" 2:250/1\n";
    if (setup.noExportNetmail) prefs << "NOEXPORTNETMAIL\n";
    if (setup.emailIsNetmail) {
      prefs << "NETMAIL \"NETMAIL\" 2:250/1 MSG \"" << b << "/email\"\n";
    } else {
      prefs << "NETMAIL \"NETMAIL\" 2:250/1 MSG \"" << b << "/netmail\"\n"
            << "LOCALAREA \"EMAIL\" 2:250/1 MSG \"" << b << "/email\"\n";
    }
    prefs << "AREA \"BAD\" 2:250/1 MSG \"" << b << "/bad\"\n";
  }

  /// wordpost over the door into node/email, then crashmail SCAN.
  void PostThenScan(const NodeSetup& setup) {
    WritePrefs(setup);
    ProgramRun post = RunProgram({test_common::BinPath("wordpost"), "door", "node/email"}, root_);
    ASSERT_EQ(post.exitCode, 0) << post.output;
    before_ = MessageFiles(Node("email"));
    ASSERT_EQ(before_.size(), 2u) << post.output;
    for (const auto& [number, bytes] : before_)
      notices_.push_back(ReadNotice(Node("email"), number));
    scan_ = RunProgram({"crashmail", "SETTINGS", (root_ / "node.prefs").string(), "SCAN"}, root_);
    ASSERT_EQ(scan_.exitCode, 0) << scan_.output;
  }

  /// The notices stay where they were, marked Sent, their texts unchanged:
  /// the board's reader still finds them. Each file is rewritten in place:
  /// the attribute word (offset 186) gains Sent, and the four bytes at 176,
  /// where wordpost keeps the date written, become the zone words 2 and 2; no
  /// other byte changes.
  void ExpectMarkedSentInPlace() {
    std::map<int, std::string> after = MessageFiles(Node("email"));
    ASSERT_EQ(after.size(), 2u);
    std::size_t i = 0;
    for (const auto& [number, bytes] : after) {
      SCOPED_TRACE(number);
      ASSERT_TRUE(before_.count(number));
      Notice n = ReadNotice(Node("email"), number);
      EXPECT_TRUE(n.isSent);
      EXPECT_TRUE(n.isPrivate);
      EXPECT_TRUE(n.isLocal);
      EXPECT_EQ(n.to, notices_[i].to);
      EXPECT_EQ(n.lines, notices_[i].lines);
      ++i;
      const std::string& old = before_[number];
      ASSERT_EQ(bytes.size(), old.size());
      for (std::size_t at = 0; at < bytes.size(); ++at) {
        if ((at < 176 || at > 179) && at != 186) {
          EXPECT_EQ(bytes[at], old[at]) << "offset " << at;
        }
      }
      EXPECT_EQ(bytes.substr(176, 4), std::string("\x02\0\x02\0", 4));
      EXPECT_EQ(static_cast<unsigned char>(bytes[186]),
                static_cast<unsigned char>(old[186]) | 0x08);
    }
  }

  std::string Log() const { return test_common::ReadFileText(Node("log")); }

  test_common::TempDir dir_;
  fs::path root_ = dir_.path();
  std::map<int, std::string> before_;
  std::vector<Notice> notices_;  // as wordpost wrote them, in number order
  ProgramRun scan_;
};

TEST_F(WordpostBesideCrashmail, AsTheNetmailAreaWithARouteTheNoticesGoToTheUplink) {
  ASSERT_NO_FATAL_FAILURE(PostThenScan({}));
  // Both notices, whole, in one unpacked netmail packet for 2:250/2.
  std::vector<fs::path> out = OutboundFiles(Node("out"));
  ASSERT_EQ(out.size(), 1u) << Log();
  EXPECT_EQ(out[0].filename(), "00fa0002.out");
  const std::string packet = test_common::ReadFileText(out[0]);
  for (const char* text : {"Alice Walker", "Bob Smith played QUARTZ for 48 points. Please make",
                           "Carol Diaz", "Dave Hale invited you to a new game. Make"})
    EXPECT_NE(packet.find(text), std::string::npos) << text;
  EXPECT_NE(Log().find("to \"Alice Walker\" at 2:0/0"), std::string::npos) << Log();

  ExpectMarkedSentInPlace();

  // A second scan sends nothing more.
  fs::remove(out[0]);
  ProgramRun again =
      RunProgram({"crashmail", "SETTINGS", (root_ / "node.prefs").string(), "SCAN"}, root_);
  EXPECT_EQ(again.exitCode, 0) << again.output;
  EXPECT_TRUE(OutboundFiles(Node("out")).empty()) << Log();
}

TEST_F(WordpostBesideCrashmail,
       AsTheNetmailAreaWithoutARouteTheNoticesAreMarkedSentAndCopiedToBad) {
  ASSERT_NO_FATAL_FAILURE(PostThenScan({.route = false}));
  EXPECT_TRUE(OutboundFiles(Node("out")).empty()) << Log();
  EXPECT_NE(Log().find("No routing configured for 2:0/0.0 - message lost"), std::string::npos)
      << Log();
  // The copies in BAD carry the reason in text lines above the notice's.
  std::map<int, std::string> bad = MessageFiles(Node("bad"));
  EXPECT_EQ(bad.size(), 2u) << Log();
  for (const auto& [number, bytes] : bad)
    EXPECT_NE(bytes.find("\rERROR:No routing for destination node\r"), std::string::npos) << number;
  ExpectMarkedSentInPlace();
}

TEST_F(WordpostBesideCrashmail, NoExportNetmailLeavesTheNoticesAsTheyAre) {
  ASSERT_NO_FATAL_FAILURE(PostThenScan({.noExportNetmail = true}));
  EXPECT_TRUE(OutboundFiles(Node("out")).empty()) << Log();
  EXPECT_EQ(MessageFiles(Node("email")), before_);
}

TEST_F(WordpostBesideCrashmail, AnEmailAreaOutsideTheNetmailAreaIsLeftAsItIs) {
  ASSERT_NO_FATAL_FAILURE(PostThenScan({.emailIsNetmail = false}));
  EXPECT_TRUE(OutboundFiles(Node("out")).empty()) << Log();
  EXPECT_EQ(MessageFiles(Node("email")), before_);
}

}  // namespace
}  // namespace interop_test
