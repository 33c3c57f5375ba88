// msgarea pack between crashmail runs: crashmail tosses into a *.MSG area
// and SCANs it, the area is packed, crashmail tosses and scans again. The
// tosser numbers a new message one above the highest file, and SCAN looks
// only above the high-water mark it keeps in 1.msg's reply word (offset
// 184), exporting the Local messages not yet Sent there. So after a pack
// the mark must name the new number of the highest message at or below
// it: left where it was, it would hide the next messages from SCAN.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/child_process.h"
#include "common/file_util.h"
#include "common/temp_dir.h"
#include "high_water_node.h"

namespace interop_test {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kReplyAt = 184, kNextAt = 188;

/// The files named N.msg (digits, lower case) of an area, by N.
std::map<std::int32_t, std::string> MessageFiles(const fs::path& dir) {
  std::map<std::int32_t, std::string> files;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.size() > 4 && name.ends_with(".msg") &&
        name.find_first_not_of("0123456789") == name.size() - 4)
      files[std::atoi(name.c_str())] = test_common::ReadFileText(e.path());
  }
  return files;
}

std::uint16_t Word(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    static_cast<unsigned char>(bytes[at + 1]) << 8);
}

void SetWord(std::string* bytes, std::size_t at, std::uint16_t value) {
  (*bytes)[at] = static_cast<char>(value & 0xff);
  (*bytes)[at + 1] = static_cast<char>(value >> 8);
}

std::string SubjectOf(const std::string& bytes) { return bytes.substr(72, 72).c_str(); }

/// The bytes with the two link words cleared: what a pack must not change.
std::string WithoutLinks(std::string bytes) {
  SetWord(&bytes, kReplyAt, 0);
  SetWord(&bytes, kNextAt, 0);
  return bytes;
}

test_common::ChildResult Pack(const fs::path& area) {
  return test_common::RunChild(test_common::BinPath("msgarea"), {"pack", area.string()},
                               area.parent_path().string());
}

class PackedAreaWithCrashmail : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"crashmail", "crashwrite"})
      if (FindProgram(program).empty())
        GTEST_SKIP() << program << " is not installed (apt-get install crashmail); not tested";
    ASSERT_TRUE(fs::exists(test_common::BinPath("msgarea"))) << "set WORDPOST_BIN_DIR";
  }

  /// Uplink 1..5 tossed (2..6), then Local 1..4 posted (7..10).
  void FillArea(AreaKind kind) {
    ProgramRun toss =
        node_.TossFromUplink(kind, {"Uplink 1", "Uplink 2", "Uplink 3", "Uplink 4", "Uplink 5"});
    ASSERT_EQ(toss.exitCode, 0) << toss.output << node_.Log();
    for (int i = 1; i <= 4; ++i)
      ASSERT_EQ(node_.PostLocal(kind, "Local " + std::to_string(i)), 6 + i);
    std::map<std::int32_t, std::string> files = MessageFiles(node_.Area(kind));
    ASSERT_EQ(files.size(), 9u) << node_.Log();
    for (const auto& [number, bytes] : files) {
      const std::string expected = number <= 6 ? "Uplink " + std::to_string(number - 1)
                                               : "Local " + std::to_string(number - 6);
      ASSERT_EQ(SubjectOf(bytes), expected) << number;
    }
  }

  test_common::TempDir dir_;
  HighWaterNode node_{dir_.path()};
};

/// How readers left the area (after Uplink 1..5 at 2..6 and Local 1..4 at
/// 7..10) and what the pack and the next toss, post and SCAN must make of it.
struct MarkCase {
  const char* name;
  AreaKind kind;
  bool scannedFirst;                          // a SCAN wrote 1.msg, mark 10
  std::vector<std::int32_t> erased;           // after that scan
  std::vector<std::int32_t> readOnly;
  std::map<std::int32_t, std::int32_t> moves;  // old -> new, every message left
  std::optional<std::int32_t> mark;            // 1.msg's word after the pack
  std::int32_t tossedAt, postedAt;             // Uplink 6, then Local 5
  std::set<std::int32_t> exported;             // by the SCAN after those
};

void PrintTo(const MarkCase& c, std::ostream* os) { *os << c.name; }

class PackedAreaMarks : public PackedAreaWithCrashmail,
                        public ::testing::WithParamInterface<MarkCase> {};

TEST_P(PackedAreaMarks, TheNextTossLandsAboveThePackAndScanSendsWhatIsNewOnce) {
  const MarkCase& c = GetParam();
  const fs::path area = node_.Area(c.kind);
  ASSERT_NO_FATAL_FAILURE(FillArea(c.kind));
  if (c.scannedFirst) {
    ScanResult first = node_.Scan();
    ASSERT_EQ(first.exitCode, 0) << node_.Log();
    ASSERT_EQ(first.exported, (std::set<std::int32_t>{7, 8, 9, 10})) << node_.Log();
    ASSERT_EQ(Word(test_common::ReadFileText(area / "1.msg"), kReplyAt), 10);
  }
  for (std::int32_t n : c.erased) ASSERT_TRUE(fs::remove(area / (std::to_string(n) + ".msg")));
  for (std::int32_t n : c.readOnly) ASSERT_EQ(chmod((area / (std::to_string(n) + ".msg")).c_str(), 0444), 0);
  const std::map<std::int32_t, std::string> before = MessageFiles(area);

  test_common::ChildResult pack = Pack(area);
  ASSERT_EQ(pack.exitCode, 0) << pack.out << pack.err;
  EXPECT_TRUE(pack.out.starts_with("packed ")) << pack.out;

  std::map<std::int32_t, std::string> after = MessageFiles(area);
  std::map<std::int32_t, std::int32_t> moved;  // what the pack did, read back by subject
  for (const auto& [oldNumber, oldBytes] : before) {
    if (oldNumber == 1) continue;
    for (const auto& [newNumber, newBytes] : after)
      if (newNumber != 1 && SubjectOf(newBytes) == SubjectOf(oldBytes)) moved[oldNumber] = newNumber;
  }
  EXPECT_EQ(moved, c.moves);
  EXPECT_EQ(after.size(), c.moves.size() + (c.mark ? 1 : 0)) << "no other message file";
  if (c.mark) {
    ASSERT_TRUE(after.count(1)) << "1.msg went";
    EXPECT_EQ(Word(after[1], kReplyAt), *c.mark);
    // The rest of crashmail's record is its own.
    EXPECT_EQ(WithoutLinks(after[1]), WithoutLinks(before.at(1)));
  } else {
    EXPECT_FALSE(after.count(1)) << "the pack made a 1.msg";
  }

  ProgramRun toss = node_.TossFromUplink(c.kind, {"Uplink 6"});
  ASSERT_EQ(toss.exitCode, 0) << toss.output << node_.Log();
  const std::map<std::int32_t, std::string> tossed = MessageFiles(area);
  ASSERT_TRUE(tossed.count(c.tossedAt)) << node_.Log();
  EXPECT_EQ(SubjectOf(tossed.at(c.tossedAt)), "Uplink 6");
  // Only a SCAN writes the mark; a toss leaves 1.msg free.
  if (!c.mark) {
    EXPECT_FALSE(tossed.count(1)) << node_.Log();
  }
  EXPECT_EQ(node_.PostLocal(c.kind, "Local 5"), c.postedAt);

  ScanResult scan = node_.Scan();
  ASSERT_EQ(scan.exitCode, 0) << node_.Log();
  EXPECT_EQ(scan.exported, c.exported) << node_.Log();
  // Each local message travels once in all: the ones sent before the pack
  // not again, the new ones now.
  const std::map<std::int32_t, std::string> last = MessageFiles(area);
  for (const auto& [number, bytes] : last) {
    const std::string subject = SubjectOf(bytes);
    if (!subject.starts_with("Local ")) continue;
    const bool sendsNow = c.exported.count(number) > 0;
    EXPECT_EQ(scan.outgoing.find(TextOf(subject)) != std::string::npos, sendsNow) << subject;
  }
  // And the mark now covers them, so a second scan sends nothing.
  ScanResult again = node_.Scan();
  EXPECT_TRUE(again.exported.empty()) << node_.Log();
}

INSTANTIATE_TEST_SUITE_P(
    Areas, PackedAreaMarks,
    ::testing::Values(
        MarkCase{"GapsBelowTheMark", AreaKind::kEcho, true, {3, 5, 8}, {},
                 {{2, 2}, {4, 3}, {6, 4}, {7, 5}, {9, 6}, {10, 7}}, 7, 8, 9, {9}},
        // Nothing moves, yet the mark must come down to the highest
        // message: left at 10, the post at 10 would never be sent.
        MarkCase{"TheMarkedMessageErased", AreaKind::kEcho, true, {9, 10}, {},
                 {{2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}}, 8, 9, 10, {10}},
        MarkCase{"GapsAndTheMarkedMessageErased", AreaKind::kEcho, true, {3, 4, 10}, {},
                 {{2, 2}, {5, 3}, {6, 4}, {7, 5}, {8, 6}, {9, 7}}, 7, 8, 9, {9}},
        MarkCase{"AReadOnlyMessageKeepsItsNumber", AreaKind::kEcho, true, {3, 4}, {6},
                 {{2, 2}, {5, 3}, {6, 6}, {7, 7}, {8, 8}, {9, 9}, {10, 10}}, 10, 11, 12, {12}},
        MarkCase{"NetmailWithGaps", AreaKind::kNetmail, true, {4, 7, 10}, {},
                 {{2, 2}, {3, 3}, {5, 4}, {6, 5}, {8, 6}, {9, 7}}, 7, 8, 9, {9}},
        // No mark yet: the pack makes none, and the first SCAN sends every
        // local message under its new number.
        MarkCase{"NeverScanned", AreaKind::kEcho, false, {3}, {},
                 {{2, 2}, {4, 3}, {5, 4}, {6, 5}, {7, 6}, {8, 7}, {9, 8}, {10, 9}}, std::nullopt,
                 10, 11, {6, 7, 8, 9, 11}}),
    [](const ::testing::TestParamInfo<MarkCase>& info) { return std::string(info.param.name); });

TEST_F(PackedAreaWithCrashmail, PackedMessagesKeepTheirBytesAndTheirLinksFollow) {
  const fs::path area = node_.Area(AreaKind::kEcho);
  ASSERT_NO_FATAL_FAILURE(FillArea(AreaKind::kEcho));
  // Two threads: Uplink 1 <- Uplink 3 <- Local 1 <- Local 3 <- Local 4 and
  // Uplink 2 <- Local 2, as (reply, next reply) words.
  const std::map<std::int32_t, std::pair<std::uint16_t, std::uint16_t>> links = {
      {2, {0, 4}}, {4, {2, 7}}, {7, {4, 9}}, {9, {7, 10}}, {10, {9, 0}}, {3, {0, 8}}, {8, {3, 0}}};
  for (const auto& [number, words] : links) {
    const fs::path file = area / (std::to_string(number) + ".msg");
    std::string bytes = test_common::ReadFileText(file);
    SetWord(&bytes, kReplyAt, words.first);
    SetWord(&bytes, kNextAt, words.second);
    test_common::WriteFile(file, bytes);
  }
  ScanResult first = node_.Scan();
  ASSERT_EQ(first.exported, (std::set<std::int32_t>{7, 8, 9, 10})) << node_.Log();
  // A reader deletes Uplink 2 and Local 1, two messages others link to.
  fs::remove(area / "3.msg");
  fs::remove(area / "7.msg");
  std::map<std::string, std::string> before;
  for (const auto& [number, bytes] : MessageFiles(area)) before[SubjectOf(bytes)] = bytes;

  test_common::ChildResult pack = Pack(area);
  ASSERT_EQ(pack.exitCode, 0) << pack.out << pack.err;

  struct Expected {
    std::int32_t number;
    std::uint16_t reply, next;
  };
  // Links to the deleted messages become 0, the others follow the moves.
  const std::map<std::string, Expected> expected = {
      {"Uplink 1", {2, 0, 3}}, {"Uplink 3", {3, 2, 0}}, {"Uplink 4", {4, 0, 0}},
      {"Uplink 5", {5, 0, 0}}, {"Local 2", {6, 0, 0}},  {"Local 3", {7, 0, 8}},
      {"Local 4", {8, 7, 0}}};
  std::map<std::int32_t, std::string> after = MessageFiles(area);
  ASSERT_EQ(after.size(), expected.size() + 1) << "1.msg and the seven messages";
  EXPECT_EQ(Word(after[1], kReplyAt), 8) << "mark 10: the new number of Local 4";
  for (const auto& [subject, e] : expected) {
    SCOPED_TRACE(subject);
    ASSERT_TRUE(after.count(e.number));
    const std::string& bytes = after[e.number];
    EXPECT_EQ(SubjectOf(bytes), subject);
    EXPECT_EQ(Word(bytes, kReplyAt), e.reply);
    EXPECT_EQ(Word(bytes, kNextAt), e.next);
    EXPECT_EQ(WithoutLinks(bytes), WithoutLinks(before[subject])) << "bytes besides the links";
  }

  // crashmail finds nothing to send in the packed area, and tosses on above it.
  ScanResult scan = node_.Scan();
  EXPECT_EQ(scan.exitCode, 0);
  EXPECT_TRUE(scan.exported.empty()) << node_.Log();
  EXPECT_TRUE(scan.outgoing.empty());
  ASSERT_EQ(node_.TossFromUplink(AreaKind::kEcho, {"Uplink 6"}).exitCode, 0) << node_.Log();
  after = MessageFiles(area);
  ASSERT_TRUE(after.count(9)) << node_.Log();
  EXPECT_EQ(SubjectOf(after[9]), "Uplink 6");
}

}  // namespace
}  // namespace interop_test
