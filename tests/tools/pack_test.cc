// pack through the real binary: areas before and after, byte for byte.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tool_runner.h"

namespace tools_test {
namespace {

namespace fs = std::filesystem;

/// A message by what tells it apart (its subject) and its link words.
struct Msg {
  std::string name;
  std::string subject;
  std::uint16_t replyTo = 0;
  std::uint16_t nextReply = 0;
  bool readOnly = false;
};

std::string Bytes(const Msg& m) {
  std::string b = MessageFile("Sysop", "All", m.subject, "07 Mar 94  14:05:00", 0, "text of " + m.subject + "\r");
  b[184] = static_cast<char>(m.replyTo & 0xFF);
  b[185] = static_cast<char>(m.replyTo >> 8);
  b[188] = static_cast<char>(m.nextReply & 0xFF);
  b[189] = static_cast<char>(m.nextReply >> 8);
  return b;
}

std::string Words(const std::vector<std::uint16_t>& pointers) {
  std::string b;
  for (std::uint16_t p : pointers) {
    b += static_cast<char>(p & 0xFF);
    b += static_cast<char>(p >> 8);
  }
  return b;
}

/// Every entry of a directory, hidden ones too, with its bytes.
std::map<std::string, std::string> Contents(const fs::path& dir) {
  std::map<std::string, std::string> all;
  for (const auto& e : fs::directory_iterator(dir))
    all[e.path().filename().string()] = e.is_regular_file() ? ReadFile(e.path()) : "<not a file>";
  return all;
}

struct Area {
  std::vector<Msg> messages;
  std::map<std::string, std::string> others;  // files that are no message
  std::vector<std::uint16_t> lastRead;        // empty: no LastRead file
};

void Make(const fs::path& dir, const Area& a) {
  for (const Msg& m : a.messages) {
    WriteFile(dir / m.name, Bytes(m));
    if (m.readOnly) ::chmod((dir / m.name).c_str(), 0444);
  }
  for (const auto& [name, bytes] : a.others) WriteFile(dir / name, bytes);
  if (!a.lastRead.empty()) WriteFile(dir / "LastRead", Words(a.lastRead));
}

std::map<std::string, std::string> Expected(const Area& a) {
  std::map<std::string, std::string> all = a.others;
  for (const Msg& m : a.messages) all[m.name] = Bytes(m);
  if (!a.lastRead.empty()) all["LastRead"] = Words(a.lastRead);
  return all;
}

struct Case {
  const char* what;
  Area before;
  Area after;
  const char* dryRun;  // what --dry-run prints, the summary line included
};

const Case kCases[] = {
    {"links follow their messages; pointers between, on and past messages",
     {{{"2.msg", "two"}, {"3.msg", "three", 0, 5}, {"5.msg", "five", 3, 9}, {"9.msg", "nine", 5, 0},
       {"12.msg", "twelve"}},
      {},
      {0, 1, 4, 9, 12, 100}},
     {{{"2.msg", "two"}, {"3.msg", "three", 0, 4}, {"4.msg", "five", 3, 5}, {"5.msg", "nine", 4, 0},
       {"6.msg", "twelve"}},
      {},
      {0, 0, 3, 5, 6, 6}},
     "2 -> 2\n3 -> 3\n5 -> 4\n9 -> 5\n12 -> 6\n"
     "would pack 5 messages (highest number 6): 3 renumbered, 3 headers rewritten, 5 last-read "
     "numbers moved\n"},
    {"1.msg stays, its high-water mark a pointer; a link to a missing message is 0",
     {{{"1.msg", "high water", 7, 0}, {"4.msg", "four", 6, 0}, {"8.msg", "eight", 4, 7},
       {"10.msg", "ten", 8, 0}},
      {},
      {7, 1}},
     {{{"1.msg", "high water", 2, 0}, {"2.msg", "four", 0, 0}, {"3.msg", "eight", 2, 0},
       {"4.msg", "ten", 3, 0}},
      {},
      {2, 1}},
     "1 -> 1\n4 -> 2\n8 -> 3\n10 -> 4\n"
     "would pack 4 messages (highest number 4): 3 renumbered, 4 headers rewritten, 1 last-read "
     "numbers moved\n"},
    {"two spellings of a number both stay messages; names that are none stay as they are",
     {{{"3.MSG", "upper", 0, 9}, {"3.msg", "lower"}, {"007.msg", "padded"}, {"9.Msg", "nine", 3, 0}},
      {{"README.msg", "not a message"}, {".6.msg", "hidden"}, {"x.txt", "x"}},
      {3, 9}},
     {{{"2.msg", "upper", 0, 5}, {"3.msg", "lower"}, {"4.msg", "padded"}, {"5.msg", "nine", 2, 0}},
      {{"README.msg", "not a message"}, {".6.msg", "hidden"}, {"x.txt", "x"}},
      {2, 5}},
     "3 -> 2\n3.msg -> 3\n007.msg -> 4\n9 -> 5\n"
     "would pack 4 messages (highest number 5): 3 renumbered, 2 headers rewritten, 2 last-read "
     "numbers moved\n"},
    {"a read-only message keeps its number and bytes; the ones after it stay after it",
     {{{"3.msg", "three"}, {"6.msg", "six", 0, 0, true}, {"8.msg", "eight", 6, 11},
       {"11.msg", "eleven", 8, 3}},
      {},
      {8}},
     {{{"2.msg", "three"}, {"6.msg", "six", 0, 0, true}, {"7.msg", "eight", 6, 8},
       {"8.msg", "eleven", 7, 2}},
      {},
      {7}},
     "3 -> 2\n6 -> 6\n8 -> 7\n11 -> 8\n"
     "would pack 4 messages (highest number 8): 3 renumbered, 2 headers rewritten, 1 last-read "
     "numbers moved\n"
     "read-only messages keep their numbers, and those after them stay above them: 6; make them "
     "writable to pack them too\n"},
    {"a packed area stays as it is",
     {{{"1.msg", "high water", 3, 0}, {"2.msg", "two", 0, 3}, {"3.msg", "three", 2, 0}}, {}, {3, 0}},
     {{{"1.msg", "high water", 3, 0}, {"2.msg", "two", 0, 3}, {"3.msg", "three", 2, 0}}, {}, {3, 0}},
     "1 -> 1\n2 -> 2\n3 -> 3\n"
     "would pack 3 messages (highest number 3): 0 renumbered, 0 headers rewritten, 0 last-read "
     "numbers moved\n"},
    {"an empty area", {{}, {{"LastRead", ""}}, {}}, {{}, {{"LastRead", ""}}, {}},
     "would pack 0 messages (highest number 0): 0 renumbered, 0 headers rewritten, 0 last-read "
     "numbers moved\n"},
};

TEST(Pack, RenumbersTheAreaWithItsLinksAndPointers) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir area;
    Make(area.path(), c.before);
    const auto before = Contents(area.path());

    RunResult dry = RunTool({"pack", area.str(), "--dry-run"});
    EXPECT_EQ(dry.exitCode, 0) << dry.err;
    EXPECT_EQ(dry.out, c.dryRun);
    EXPECT_EQ(Contents(area.path()), before) << "a dry run changes nothing";

    RunResult r = RunTool({"pack", area.str()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The real run's lines after the mapping: the summary, then any note.
    const std::string dryNote = dry.out.substr(dry.out.find("would pack"));
    EXPECT_EQ(r.out.substr(r.out.find('\n') + 1), dryNote.substr(dryNote.find('\n') + 1));
    EXPECT_EQ(Contents(area.path()), Expected(c.after)) << r.out;
    for (const Msg& m : c.after.messages) {
      struct stat st {};
      ASSERT_EQ(::stat((area.path() / m.name).c_str(), &st), 0) << m.name;
      EXPECT_EQ((st.st_mode & 0200) == 0, m.readOnly) << m.name;
    }

    RunResult again = RunTool({"pack", area.str(), "--dry-run"});
    EXPECT_NE(again.out.find(": 0 renumbered, 0 headers rewritten, 0 last-read numbers moved\n"),
              std::string::npos)
        << "a second pack finds nothing to do: " << again.out;
  }
}

// A pack and a purge of one area never run together (a purge erasing by
// number while a pack renumbers would erase another message than it
// chose): the second finds the area locked and changes nothing. A dry
// run needs no lock.
TEST(Pack, OnePackOrPurgeOfAnAreaAtATime) {
  TempDir area;
  const Area a{{{"3.msg", "three"}, {"5.msg", "five"}}, {}, {}};
  Make(area.path(), a);
  const int fd = ::open(area.str().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  const std::string busy = "msgarea: another pack or purge is running in " + area.str() + "; try again later\n";
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"pack", area.str()}, {"purge", area.str(), "--keep", "0"}}) {
    RunResult r = RunTool(command);
    EXPECT_EQ(r.exitCode, 1) << command[0];
    EXPECT_EQ(r.err, busy);
    EXPECT_EQ(Contents(area.path()), Expected(a));
  }
  RunResult dry = RunTool({"purge", area.str(), "--keep", "0", "--dry-run"});
  EXPECT_EQ(dry.exitCode, 0) << dry.err;
  EXPECT_EQ(dry.out, "would erase 3\nwould erase 5\npurge: would erase 2 of 2 messages, keep 0\n");
  ::close(fd);
  EXPECT_EQ(RunTool({"purge", area.str(), "--keep", "1"}).exitCode, 0);
  EXPECT_EQ(RunTool({"pack", area.str()}).exitCode, 0);
  EXPECT_EQ(Contents(area.path()), Expected({{{"2.msg", "five"}}, {}, {}}));
}

TEST(Pack, UsageAndAMissingArea) {
  EXPECT_EQ(RunTool({"pack"}).exitCode, 2);
  EXPECT_EQ(RunTool({"pack", "a", "b"}).exitCode, 2);
  EXPECT_EQ(RunTool({"pack", ".", "--keep", "3"}).exitCode, 2);
  RunResult missing = RunTool({"pack", "/no/such/area"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("cannot open area directory /no/such/area"), std::string::npos)
      << missing.err;
}

}  // namespace
}  // namespace tools_test
