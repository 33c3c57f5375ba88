// purge through the real binary: which files go and which stay, what
// --dry-run tells (and that it changes nothing), the usage errors, and an
// erasure that fails or meets a file replaced since purge read it.
//
// The tool has no clock to fix from outside, so dates are written relative
// to the real time, with hours to spare at each boundary; the runs and the
// dates both use UTC, which has no clock changes in between.

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tool_runner.h"

namespace tools_test {
namespace {

namespace fs = std::filesystem;

constexpr unsigned kReceived = 0x0004;

/// The date field of the moment t (DateFieldAt) or of `hours` before now
/// (DateField), in one of the layouts
/// the library reads: A "DD Mon YY  HH:MM:SS", B "DD Mon YY HH:MM:SS",
/// C "Www DD Mon YY HH:MM", D "DD-MM-YYYY HH:MM".
std::string DateFieldAt(std::time_t t, char layout) {
  std::tm u{};
  gmtime_r(&t, &u);
  const char* format = layout == 'A'   ? "%d %b %y  %H:%M:%S"
                       : layout == 'B' ? "%d %b %y %H:%M:%S"
                       : layout == 'C' ? "%a %d %b %y %H:%M"
                                       : "%d-%m-%Y %H:%M";
  char buf[32];
  std::strftime(buf, sizeof buf, format, &u);
  return buf;
}
std::string DateField(double hours, char layout) {
  return DateFieldAt(std::time(nullptr) - static_cast<std::time_t>(hours * 3600), layout);
}

constexpr double kDay = 24;
const std::string kOld = DateField(40 * kDay, 'A');

struct Entry {
  std::string name;
  std::string dateField;
  unsigned attr = kReceived;
  bool readOnly = false;
};

/// Name -> bytes and permissions of every entry.
using Snapshot = std::map<std::string, std::pair<std::string, fs::perms>>;

class Purge : public ::testing::Test {
 protected:
  void Put(const Entry& e, const std::string& bytes) {
    const fs::path p = area.path() / e.name;
    WriteFile(p, bytes);
    if (e.readOnly) fs::permissions(p, fs::perms::owner_read, fs::perm_options::replace);
  }
  void Put(const Entry& e) { Put(e, MessageFile("A", "B", e.name, e.dateField, e.attr, "text\r")); }
  void Clear() {
    for (const auto& e : fs::directory_iterator(area.path())) {
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add);
      fs::remove_all(e.path());
    }
  }
  Snapshot Take() const {
    Snapshot s;
    for (const auto& e : fs::directory_iterator(area.path()))
      s[e.path().filename().string()] = {ReadFile(e.path()), e.status().permissions()};
    return s;
  }
  RunResult Run(std::vector<std::string> options, test_common::EnvList env = {}) {
    std::vector<std::string> args{"purge", area.str()};
    args.insert(args.end(), options.begin(), options.end());
    env.push_back({"TZ", "UTC"});
    return RunTool(args, "", env);
  }
  TempDir area;
};

// One area with every kind of entry; each case names the files a purge
// erases. A dry run first must print the same choice and leave every byte;
// the run itself must take exactly those files and touch no other.
TEST_F(Purge, ErasesExactlyTheChosenFiles) {
  const std::vector<Entry> entries = {
      {"1.msg", kOld},                    // a tosser's high-water mark
      {"2.msg", "07 Mar 94  14:05:00"},   // 1994, not 2094
      {"3.MSG", kOld},                    // the file of message 3 ...
      {"3.msg", kOld},                    // ... and a later spelling, which stays
      {"5.msg", kOld, 0},                 // not received
      {"6.Msg", DateField(40 * kDay, 'C')},
      {"8.msg", DateField(2 * kDay, 'A')},  // young by the text, ancient at 176
      {"9.msg", DateField(30 * kDay - 2, 'B')},
      {"10.msg", DateField(30 * kDay + 2, 'D')},
      {"11.msg", "not a date at all"},
      {"12.msg", ""},
      {"13.msg", kOld, 0},
      {"14.msg", kOld, kReceived, true},  // read-only
      {"15.msg", "31 Feb 24  10:00:00"},  // no day of the calendar
      {"0.msg", kOld},                    // numbers below 1 no writer gives
      {"007.MSG", kOld},                  // counted by a scan as 7, not its file
      {".7.msg", kOld},                   // hidden
      {"README.MSG", kOld},
      {"1A.MSG", kOld},
      {"notes.txt", kOld},
  };
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> erased;  // in number order
  };
  const Case cases[] = {
      // The read-only 14 and (with --keep-unread) the unreceived 13 are
      // kept besides the N.
      {{"--keep", "2"}, {"2.msg", "3.MSG", "5.msg", "6.Msg", "8.msg", "9.msg", "10.msg", "11.msg", "12.msg"}},
      {{"--keep", "2", "--keep-unread"}, {"2.msg", "3.MSG", "6.Msg", "8.msg", "9.msg", "10.msg", "11.msg"}},
      {{"--keep=0"},
       {"2.msg", "3.MSG", "5.msg", "6.Msg", "8.msg", "9.msg", "10.msg", "11.msg", "12.msg", "13.msg", "15.msg"}},
      {{"--keep", "11"}, {}},
      // Unreadable dates (11, 12, 15) are never older than anything.
      {{"--older-than", "30"}, {"2.msg", "3.MSG", "5.msg", "6.Msg", "10.msg", "13.msg"}},
      {{"--older-than", "29", "--keep-unread"}, {"2.msg", "3.MSG", "6.Msg", "9.msg", "10.msg"}},
      {{"--older-than", "0"}, {"2.msg", "3.MSG", "5.msg", "6.Msg", "8.msg", "9.msg", "10.msg", "13.msg"}},
  };
  const int kMessages = 13;  // 1-3, 5, 6, 8-15
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options[0] + " " + (c.options.size() > 1 ? c.options[1] : ""));
    Clear();
    for (const Entry& e : entries) {
      std::string bytes = MessageFile("A", "B", e.name, e.dateField, e.attr, "text\r");
      if (e.name == "8.msg") bytes.replace(176, 4, std::string("\x14\x21\0\0", 4));  // 1 Jan 1990
      Put(e, bytes);
    }
    const Snapshot before = Take();
    std::string wouldErase, erased;
    Snapshot after = before;
    for (const std::string& name : c.erased) {
      const std::string number = name.substr(0, name.find('.'));
      wouldErase += "would erase " + number + "\n";
      erased += "erased " + number + "\n";
      after.erase(name);
    }
    const int n = static_cast<int>(c.erased.size());
    const std::string counts = std::to_string(n) + " of " + std::to_string(kMessages) + " messages, ";
    const std::string left = std::to_string(kMessages - n) + "\n";

    std::vector<std::string> dry = c.options;
    dry.push_back("--dry-run");
    RunResult r = Run(dry);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, wouldErase + "purge: would erase " + counts + "keep " + left);
    EXPECT_TRUE(Take() == before) << "the dry run changed the area";

    r = Run(c.options);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, erased + "purge: erased " + counts + "kept " + left);
    const Snapshot now = Take();
    EXPECT_TRUE(now == after) << "the run took other files than " << testing::PrintToString(c.erased)
                              << "; left: " << testing::PrintToString(test_common::ListDir(area.path()));
  }
}

// --older-than DAYS erases what was written more than DAYS days before the
// minute of the run: a message exactly DAYS days old to the minute stays,
// one a minute older goes. The run must fall in the minute its dates were
// taken from, so a case whose minute turned meanwhile is run again.
TEST_F(Purge, OlderThanKeepsAMessageExactlyThatOld) {
  for (const int days : {0, 1, 30}) {
    SCOPED_TRACE(std::to_string(days) + " days");
    bool inOneMinute = false;
    for (int attempt = 0; attempt < 5 && !inOneMinute; ++attempt) {
      Clear();
      const std::time_t now = std::time(nullptr);
      const std::time_t exactly = now - days * 24 * 3600;
      Put({"2.msg", DateFieldAt(exactly - 60, 'A')});
      Put({"3.msg", DateFieldAt(exactly, 'D')});  // no seconds
      Put({"4.msg", DateFieldAt(exactly, 'A')});
      const RunResult r = Run({"--older-than", std::to_string(days)});
      inOneMinute = std::time(nullptr) / 60 == now / 60;
      if (!inOneMinute) continue;
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(r.out, "erased 2\npurge: erased 1 of 3 messages, kept 2\n");
      EXPECT_EQ(test_common::ListDir(area.path()), (std::vector<std::string>{"3.msg", "4.msg"}));
    }
    EXPECT_TRUE(inOneMinute) << "every run crossed a minute";
  }
}

TEST_F(Purge, UsageErrorsChangeNothing) {
  Put({"2.msg", kOld});
  Put({"3.msg", kOld});
  const Snapshot before = Take();
  const std::vector<std::vector<std::string>> cases = {
      {"purge"},
      {"purge", area.str()},
      {"purge", area.str(), "--keep", "1", "--older-than", "2"},
      {"purge", area.str(), "--keep-unread", "--dry-run"},
      {"purge", area.str(), "--keep"},
      {"purge", area.str(), "--keep", "-1"},
      {"purge", area.str(), "--keep", "two"},
      {"purge", area.str(), "--older-than", "1.5"},
      {"purge", area.str(), "--older-than", ""},
      {"purge", area.str(), area.str(), "--keep", "1"},
      {"purge", "--keep", "1"},
      {"purge", area.str(), "--keep", "1", "--all"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    RunResult r = RunTool(args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(test_common::Lines(r.err).size(), 1u) << r.err;
    EXPECT_EQ(r.err.rfind("msgarea: ", 0), 0u) << r.err;
  }
  EXPECT_TRUE(Take() == before);
}

// Another process can fail an erasure, or put a new file under a number
// between purge's pass and its erasure (the preloaded hook does either at
// the first erasure). A failure is told and the rest still goes; a
// replaced file is not purge's to erase.
TEST_F(Purge, ErasesOnlyTheFilesItReadAndTellsWhatFailed) {
  const std::string old = MessageFile("A", "B", "old", kOld, kReceived, "text\r");
  const std::string fresh = MessageFile("New", "B", "arrived meanwhile", kOld, kReceived, "new\r");
  struct Case {
    const char* name;
    test_common::EnvList hook;
    std::string out, err;
    int exitCode;
    std::map<std::string, std::string> left;  // message files and their bytes
  };
  const Case cases[] = {
      {"failed", {{"UNLINK_HOOK_FAIL", "3.msg"}},
       "erased 2\nerased 4\npurge: erased 2 of 3 messages, kept 1\n",
       "msgarea: cannot erase message 3: device or resource busy\n", 1, {{"3.msg", old}}},
      {"replaced",
       {{"UNLINK_HOOK_RENAME_FROM", (area.path() / ".new").string()},
        {"UNLINK_HOOK_RENAME_TO", (area.path() / "4.msg").string()}},
       "erased 2\nerased 3\npurge: erased 2 of 3 messages, kept 1\n",
       "msgarea: message 4 changed while purge ran; left alone\n", 0, {{"4.msg", fresh}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    for (const char* name : {"2.msg", "3.msg", "4.msg"}) Put({name, kOld}, old);
    Put({".new", kOld}, fresh);
    test_common::EnvList env = c.hook;
    env.push_back({"LD_PRELOAD", UNLINK_HOOK_LIBRARY});
    env.push_back({"ASAN_OPTIONS", "verify_asan_link_order=0"});
    RunResult r = Run({"--keep", "0"}, env);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    std::map<std::string, std::string> left;
    for (const auto& [name, content] : Take())
      if (name != ".new") left[name] = content.first;
    EXPECT_TRUE(left == c.left) << testing::PrintToString(test_common::ListDir(area.path()));
  }
}

}  // namespace
}  // namespace tools_test
