// The command line itself: help, version and every kind of bad argument.

#include <gtest/gtest.h>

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

TEST(ToolUsage, BadArgumentsAreExitTwoWithOneLineAndTheUsage) {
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
    EXPECT_EQ(r.err.rfind("msgarea: ", 0), 0u) << shown << r.err;
    EXPECT_NE(r.err.find("\nusage: msgarea"), std::string::npos) << shown << r.err;
  }
  EXPECT_TRUE(std::filesystem::is_empty(area.path())) << "a usage error wrote something";
}

}  // namespace
}  // namespace tools_test
