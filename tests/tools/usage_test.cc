// The command line itself: help, version and every kind of bad argument;
// an output that cannot be written.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tool_runner.h"

namespace tools_test {
namespace {

TEST(ToolUsage, HelpAndVersion) {
  RunResult help = RunTool({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.err, "");
  for (const char* word : {"post DIR", "show DIR NUMBER", "list DIR", "count DIR", "find DIR",
                           "lastread DIR", "--kludges", "--audit-request"})
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  RunResult version = RunTool({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "msgarea 1.10\n");
}

// A command whose output cannot be written (a full disk, here /dev/full)
// fails, so that a script never trusts a cut-off listing: a short output
// that fails only at the final flush, and one longer than the buffer.
TEST(ToolUsage, AnOutputThatCannotBeWrittenFailsTheRun) {
  TempDir area;
  const std::string d = area.str();
  WriteFile(area.path() / "2.msg", MessageFile("Sender", "Reader", "Hi", "07 Mar 94  14:05:00", 0, "text\r"));
  TempDir big;
  for (int n = 2; n < 400; ++n)
    WriteFile(big.path() / (std::to_string(n) + ".msg"),
              MessageFile("Sender", "Reader number " + std::to_string(n), "A subject line of some length",
                          "07 Mar 94  14:05:00", 0, "text\r"));
  const std::vector<std::vector<std::string>> cases = {
      {"list", d},  {"list", big.str()},          {"show", d, "2"},         {"count", d},
      {"find", d, "Reader"}, {"lastread", d, "0"}, {"purge", d, "--keep", "0", "--dry-run"},
      {"--version"}, {"--help"},                  {"list", "--help"},
  };
  for (const auto& args : cases) {
    std::string line;
    for (const std::string& a : args) line += a + " ";
    SCOPED_TRACE(line);
    RunResult r = RunTool(args, "", {}, "/dev/full");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "msgarea: cannot write the output\n");
    // The same run with an output that takes it succeeds.
    EXPECT_EQ(RunTool(args).exitCode, 0);
  }
}

TEST(ToolUsage, BadArgumentsAreExitTwoWithOneLineAndAHint) {
  TempDir area;
  const std::string d = area.str();
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"--bogus"},
      {"post"},
      {"post", d, "extra"},
      {"post", d, "--from"},
      {"post", d, "--nosuch"},
      {"post", d, "--private=yes"},
      {"post", d, "--cost", "x"},
      {"post", d, "--cost", "65536"},
      {"post", d, "--cost", "-1"},
      {"post", d, "--reply-to", "99999999999999999999"},
      {"post", d, "--dest", "2:250"},
      {"post", d, "--dest", "2:250/12.x"},
      {"post", d, "--orig", "1:-105/6"},
      {"post", d, "--orig", "70000:1/1"},
      {"post", d, "--date", "13-01-94"},
      {"post", d, "--date", "1-1-94"},
      {"post", d, "--time", "24:00"},
      {"post", d, "--time", "12:60"},
      {"post", d, "--time", "12:00:"},
      {"show", d},
      {"show", d, "abc"},
      {"show", d, "2", "3"},
      {"show", d, "2", "--width", "0"},
      {"show", d, "2", "--width", "256"},
      {"show", d, "2", "--width"},
      {"list"},
      {"list", d, "--csv"},
      {"count"},
      {"count", d, "x"},
      {"find", d},
      {"find", d, "a", "b", "c"},
      {"lastread", d},
      {"lastread", d, "-1"},
      {"lastread", d, "1", "65536"},
      {"lastread", d, "x", "1"},
  };
  for (const auto& args : cases) {
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    RunResult r = RunTool(args, "body\n");
    EXPECT_EQ(r.exitCode, 2) << shown;
    EXPECT_EQ(r.out, "") << shown;
    // One line naming the mistake, and where to look: not the whole synopsis.
    EXPECT_EQ(r.err.rfind("msgarea: ", 0), 0u) << shown << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << shown << r.err;
    EXPECT_NE(r.err.find(" (see msgarea --help)\n"), std::string::npos) << shown << r.err;
  }
  EXPECT_TRUE(std::filesystem::is_empty(area.path())) << "a usage error wrote something";
}

// `msgarea CMD --help`: that command's usage, on stdout, exit 0; after
// "--" it is an operand like any other.
TEST(ToolUsage, EachCommandHasItsOwnHelp) {
  TempDir area;
  const struct {
    const char* command;
    const char* usage;
    const char* option;  // one of its options, "" when it has none
  } cases[] = {
      {"post", "usage: msgarea post DIR [options] < body\n", "--audit-request"},
      {"show", "usage: msgarea show DIR NUMBER [--width W] [--kludges] [--json]\n", "--kludges"},
      {"list", "usage: msgarea list DIR [--tsv | --json]\n", "--json"},
      {"count", "usage: msgarea count DIR\n", ""},
      {"find", "usage: msgarea find DIR NAME [NAME2]\n", ""},
      {"lastread", "usage: msgarea lastread DIR USER [NUMBER]\n", ""},
      {"purge", "usage: msgarea purge DIR (--keep N | --older-than DAYS)\n"
                "                     [--keep-unread] [--dry-run]\n",
       "--keep-unread"},
  };
  for (const auto& c : cases) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{c.command, "--help"}, {c.command, area.str(), "-h"}}) {
      RunResult r = RunTool(args);
      EXPECT_EQ(r.exitCode, 0) << c.command << r.err;
      EXPECT_EQ(r.err, "") << c.command;
      EXPECT_EQ(r.out.rfind(c.usage, 0), 0u) << r.out;
      EXPECT_NE(r.out.find(c.option), std::string::npos) << r.out;
      for (const auto& other : cases) {
        if (other.command != c.command) {
          EXPECT_EQ(r.out.find(other.usage), std::string::npos) << r.out;
        }
      }
    }
  }
  RunResult after = RunTool({"find", area.str(), "--", "--help"});
  EXPECT_EQ(after.exitCode, 1) << "after --, --help is a name to find";
  EXPECT_EQ(after.out, "");
}

// "--" ends the options: every word after it is an operand, one beginning
// with "-" (or a second "--") included; options before it still count.
TEST(ToolUsage, DoubleDashEndsTheOptions) {
  TempDir area;
  const std::string d = area.str();
  WriteFile(area.path() / "2.msg", MessageFile("Sender", "--sysop", "Hi", "", 0, "t\r"));
  WriteFile(area.path() / "3.msg", MessageFile("Sender", "--", "Hi", "", 0, "t\r"));
  WriteFile(area.path() / "4.msg", MessageFile("Sender", "--tsv", "Hi", "", 0, "t\r"));
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* out;
  } cases[] = {
      {{"find", d, "--", "--sysop"}, 0, "2\n"},
      {{"find", d, "--", "--sysop", "--tsv"}, 0, "2\n4\n"},
      {{"find", d, "--", "--"}, 0, "3\n"},
      {{"find", d, "--sysop"}, 2, ""},  // without "--": an unknown option
      {{"count", d, "--"}, 0, "3\n"},
      {{"show", d, "--", "2", "--kludges"}, 2, ""},  // a third operand
      {{"list", d, "--", "--tsv"}, 2, ""},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    RunResult r = RunTool(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << shown << r.err;
    EXPECT_EQ(r.out, c.out) << shown;
    if (c.exitCode == 2) {
      EXPECT_EQ(r.err.rfind("msgarea: ", 0), 0u) << shown << r.err;
    }
  }
}

}  // namespace
}  // namespace tools_test
