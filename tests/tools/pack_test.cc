// pack through the real binary: areas before and after, byte for byte.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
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

/// Every entry of a directory, hidden ones too, with its bytes (a link
/// as "-> target", what is no file by its kind).
std::map<std::string, std::string> Contents(const fs::path& dir) {
  std::map<std::string, std::string> all;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string& what = all[e.path().filename().string()];
    if (e.is_symlink()) what = "-> " + fs::read_symlink(e.path()).string();
    else if (e.is_regular_file()) what = ReadFile(e.path());
    else if (e.is_directory()) what = "<directory>";
    else what = "<not a file>";
  }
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
     {{{"3.MSG", "upper", 0, 9}, {"3.msg", "lower"}, {"9.Msg", "nine", 3, 0}},
      {{"README.msg", "not a message"}, {".6.msg", "hidden"}, {"x.txt", "x"}},
      {3, 9}},
     {{{"2.msg", "upper", 0, 4}, {"3.msg", "lower"}, {"4.msg", "nine", 2, 0}},
      {{"README.msg", "not a message"}, {".6.msg", "hidden"}, {"x.txt", "x"}},
      {2, 4}},
     "3 -> 2\n3.msg -> 3\n9 -> 4\n"
     "would pack 3 messages (highest number 4): 2 renumbered, 2 headers rewritten, 2 last-read "
     "numbers moved\n"},
    // A message file in the scans, but never read as a message: pack
    // making one of it would show a file list never showed.
    {"names that only scan as a number stay as they are",
     {{{"2.msg", "two", 0, 9}, {"9.msg", "nine", 2, 12}, {"$A.msg", "dollar"}, {"+9.msg", "plus"},
       {"7.old.msg", "old"}, {"0012.msg", "padded"}, {"007.MSG", "padded too"}},
      {},
      {9, 12}},
     {{{"2.msg", "two", 0, 3}, {"3.msg", "nine", 2, 0}, {"$A.msg", "dollar"}, {"+9.msg", "plus"},
       {"7.old.msg", "old"}, {"0012.msg", "padded"}, {"007.MSG", "padded too"}},
      {},
      {3, 3}},
     "2 -> 2\n9 -> 3\n"
     "would pack 2 messages (highest number 3): 1 renumbered, 2 headers rewritten, 2 last-read "
     "numbers moved\n"},
    // Both spellings of 1 may be a tosser's: each keeps its name, and its
    // reply word is a mark (a pointer), not a link.
    {"every spelling of 1 stays, its reply word a high-water mark",
     {{{"1.MSG", "upper one", 4, 0}, {"1.msg", "tosser's mark", 7, 0}, {"4.msg", "four"},
       {"7.msg", "seven", 4, 0}},
      {},
      {}},
     {{{"1.MSG", "upper one", 2, 0}, {"1.msg", "tosser's mark", 3, 0}, {"2.msg", "four"},
       {"3.msg", "seven", 2, 0}},
      {},
      {}},
     "1 -> 1\n1.msg -> 1\n4 -> 2\n7 -> 3\n"
     "would pack 4 messages (highest number 3): 2 renumbered, 3 headers rewritten, 0 last-read "
     "numbers moved\n"},
    // Message 5 is 5.MSG: moved up past the read-only 5.msg, 5.msg would
    // be read as message 5 instead.
    {"a number's own file does not move up past a spelling of it that stays",
     {{{"2.msg", "two"}, {"3.msg", "three"}, {"4.msg", "four"}, {"5.MSG", "five", 4, 0},
       {"5.msg", "second five", 0, 0, true}, {"8.msg", "eight", 5, 0}},
      {},
      {}},
     {{{"2.msg", "two"}, {"3.msg", "three"}, {"4.msg", "four"}, {"5.MSG", "five", 4, 0},
       {"5.msg", "second five", 0, 0, true}, {"6.msg", "eight", 5, 0}},
      {},
      {}},
     "2 -> 2\n3 -> 3\n4 -> 4\n5 -> 5\n5.msg -> 5\n8 -> 6\n"
     "would pack 6 messages (highest number 6): 1 renumbered, 0 headers rewritten, 0 last-read "
     "numbers moved\n"},
    // 6.msg, pushed up by 6.MSG, would land on 7.msg beside the read-only
    // 7.MSG, which is read as message 7: it passes 7 by.
    {"a number that a file staying spells is no other file's",
     {{{"2.msg", "two"}, {"3.msg", "three"}, {"4.msg", "four"}, {"5.msg", "five"}, {"6.MSG", "six"},
       {"6.msg", "second six"}, {"7.MSG", "seven", 0, 0, true}},
      {},
      {}},
     {{{"2.msg", "two"}, {"3.msg", "three"}, {"4.msg", "four"}, {"5.msg", "five"}, {"6.MSG", "six"},
       {"8.msg", "second six"}, {"7.MSG", "seven", 0, 0, true}},
      {},
      {}},
     "2 -> 2\n3 -> 3\n4 -> 4\n5 -> 5\n6 -> 6\n6.msg -> 8\n7 -> 7\n"
     "would pack 7 messages (highest number 8): 1 renumbered, 0 headers rewritten, 0 last-read "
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
     "would pack 0 messages: 0 renumbered, 0 headers rewritten, 0 last-read numbers moved\n"},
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

// What is no message, on a name the plan would give one, stays where it
// is, and the plan goes around it: else the rename could never be made,
// and every pack would end in "kept their numbers". A link in the area
// keeps its target where it is, or it would dangle.
TEST(Pack, PlansAroundWhatIsThere) {
  struct Case {
    const char* what;
    const char* entry;  // its name
    std::function<void(const fs::path&)> make;
    std::string kind;  // as Contents shows it
    Area after;
    const char* dryRun;
  };
  const Area before{{{"2.msg", "two"}, {"5.msg", "five", 2, 6}, {"6.msg", "six", 5, 0}}, {}, {6, 5}};
  const Area around{{{"2.msg", "two"}, {"4.msg", "five", 2, 5}, {"5.msg", "six", 4, 0}}, {}, {5, 4}};
  const char* const aroundDry =
      "2 -> 2\n5 -> 4\n6 -> 5\n"
      "would pack 3 messages (highest number 5): 2 renumbered, 2 headers rewritten, 2 last-read "
      "numbers moved\n";
  const Case cases[] = {
      {"a directory", "3.msg", [](const fs::path& p) { fs::create_directory(p); }, "<directory>", around,
       aroundDry},
      {"a FIFO", "3.msg", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "<not a file>",
       around, aroundDry},
      {"a link to nothing", "3.msg", [](const fs::path& p) { fs::create_symlink("nowhere", p); },
       "-> nowhere", around, aroundDry},
      {"a link to a directory", "3.msg", [](const fs::path& p) { fs::create_symlink(".", p); }, "-> .",
       around, aroundDry},
      {"a link to a message of the area", "9.msg", [](const fs::path& p) { fs::create_symlink("6.msg", p); },
       "-> 6.msg",
       {{{"2.msg", "two"}, {"3.msg", "five", 2, 6}, {"6.msg", "six", 3, 0}}, {}, {6, 3}},
       "2 -> 2\n5 -> 3\n6 -> 6\n9 -> 9\n"
       "would pack 4 messages (highest number 9): 1 renumbered, 1 headers rewritten, 1 last-read "
       "numbers moved\n"},
      {"a link by another name", "latest.msg", [](const fs::path& p) { fs::create_symlink("6.msg", p); },
       "-> 6.msg",
       {{{"2.msg", "two"}, {"3.msg", "five", 2, 6}, {"6.msg", "six", 3, 0}}, {}, {6, 3}},
       "2 -> 2\n5 -> 3\n6 -> 6\n"
       "would pack 3 messages (highest number 6): 1 renumbered, 1 headers rewritten, 1 last-read "
       "numbers moved\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir area;
    Make(area.path(), before);
    c.make(area.path() / c.entry);
    const auto made = Contents(area.path());
    const std::string counted = RunTool({"count", area.str()}).out;

    RunResult dry = RunTool({"pack", area.str(), "--dry-run"});
    EXPECT_EQ(dry.exitCode, 0) << dry.err;
    EXPECT_EQ(dry.out, c.dryRun);
    EXPECT_EQ(Contents(area.path()), made);

    RunResult r = RunTool({"pack", area.str()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    auto want = Expected(c.after);
    want[c.entry] = c.kind;
    EXPECT_EQ(Contents(area.path()), want) << r.out;
    RunResult again = RunTool({"pack", area.str()});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(again.out.find(": 0 renumbered, 0 headers rewritten, 0 last-read numbers moved\n"),
              std::string::npos)
        << "the pack has finished: " << again.out;
    EXPECT_EQ(RunTool({"count", area.str()}).out, counted) << "every message is still there";
  }
}

// What would stop a pack midway, or leave it unable to finish, stops it
// before anything moves, its dry run too, and it says so: a LastRead file
// it could not store into (every later pack would fail there again while
// the readers' numbers lag behind), or a journal it cannot trust (a plan
// made afresh from half-moved files sends links to the wrong messages).
TEST(Pack, WhatWouldStopItMidwayStopsItBeforeAnythingMoves) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    const char* says;
  };
  const std::string lastReadFails =
      "failed checking the last-read file before anything moves, opening lastread for writing (a link or "
      "a read-only file is never written): access denied (error 5); nothing was changed\n";
  const std::string journalStops =
      ", so no unfinished pack can be finished from it; nothing was changed. Take it out to pack anew";
  const Case cases[] = {
      {"LastRead a link",
       [](const fs::path& d) {
         WriteFile(d.parent_path() / "elsewhere", Words({6}));
         fs::create_symlink(d.parent_path() / "elsewhere", d / "LastRead");
       },
       "LastRead"},
      {"LastRead read-only",
       [](const fs::path& d) {
         WriteFile(d / "LastRead", Words({6}));
         ::chmod((d / "LastRead").c_str(), 0444);
       },
       "LastRead"},
      {"a directory for a journal", [](const fs::path& d) { fs::create_directory(d / ".msgarea-pack.journal"); },
       "the journal .msgarea-pack.journal is no file (a directory, a link or a FIFO)"},
      {"a FIFO for a journal",
       [](const fs::path& d) { ASSERT_EQ(::mkfifo((d / ".msgarea-pack.journal").c_str(), 0600), 0); },
       "the journal .msgarea-pack.journal is no file (a directory, a link or a FIFO)"},
      {"a link for a journal",
       [](const fs::path& d) { fs::create_symlink("elsewhere", d / ".msgarea-pack.journal"); },
       "the journal .msgarea-pack.journal is no file (a directory, a link or a FIFO)"},
      {"a journal altered",
       [](const fs::path& d) { WriteFile(d / ".msgarea-pack.journal", "msgarea-pack 2\nphase 1 0\n"); },
       "the journal .msgarea-pack.journal is cut short or altered"},
      {"a journal of another version",
       [](const fs::path& d) { WriteFile(d / ".msgarea-pack.journal", "msgarea-pack1 1 0\nlastread -\n"); },
       "the journal .msgarea-pack.journal is of another version"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir top;
    const fs::path area = top.path() / "area";
    fs::create_directory(area);
    Make(area, {{{"2.msg", "two"}, {"4.msg", "four", 2, 0}, {"6.msg", "six", 4, 0}}, {}, {}});
    c.make(area);
    const auto before = Contents(area);
    for (const char* dry : {"--dry-run", ""}) {
      std::vector<std::string> command = {"pack", area.string()};
      if (*dry != '\0') command.push_back(dry);
      RunResult r = RunTool(command);
      EXPECT_EQ(r.exitCode, 1) << dry;
      EXPECT_EQ(r.out, "") << dry;
      const std::string says = std::string(c.says) == "LastRead"
                                   ? "msgarea: pack of " + area.string() + " " + lastReadFails
                                   : "msgarea: pack of " + area.string() + " stopped: " + c.says + journalStops;
      EXPECT_EQ(r.err.substr(0, says.size()), says) << dry;
      EXPECT_EQ(r.err.find("run it again"), std::string::npos) << r.err;
      EXPECT_EQ(Contents(area), before) << dry;
    }
  }
}

// A pack and a purge of one area never run together (a purge erasing by
// number while a pack renumbers would erase another message than it
// chose): the second finds the area locked and changes nothing. A dry
// run of either too: beside a pack it would tell of numbers half old,
// half new.
TEST(Pack, OnePackOrPurgeOfAnAreaAtATime) {
  TempDir area;
  const Area a{{{"3.msg", "three"}, {"5.msg", "five"}}, {}, {}};
  Make(area.path(), a);
  const int fd = ::open(area.str().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  const std::string busy = "msgarea: another pack or purge is running in " + area.str() + "; try again later\n";
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"pack", area.str()}, {"purge", area.str(), "--keep", "0"},
        {"pack", area.str(), "--dry-run"}, {"purge", area.str(), "--keep", "0", "--dry-run"}}) {
    RunResult r = RunTool(command);
    EXPECT_EQ(r.exitCode, 1) << command[0] << " " << command.back();
    EXPECT_EQ(r.err, busy);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Contents(area.path()), Expected(a));
  }
  ::close(fd);
  RunResult dry = RunTool({"purge", area.str(), "--keep", "0", "--dry-run"});
  EXPECT_EQ(dry.exitCode, 0) << dry.err;
  EXPECT_EQ(dry.out, "would erase 3\nwould erase 5\npurge: would erase 2 of 2 messages, keep 0\n");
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
