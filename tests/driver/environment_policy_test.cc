// The environment reports and the SHARE policy in every branch: through the
// binary for what the console and the log show, in-process for the
// file-open mode and the pause.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "driver/environment_policy.h"
#include "platform/open_mode.h"
#include "run_fixture.h"
#include "common/fixed_clock.h"

namespace drivertest {
namespace {

// One set of probe answers, in the form WORDPOST_TEST_PROBES takes, with the reports and exit code
// it must lead to.
struct PolicyCase {
  const char* probes;
  std::vector<std::string> reports;  // the lines after "Initializing..." and its empty line
  int exitCode;
};

TEST_F(WordpostRun, PolicyInEveryBranch) {
  // Missing share stops the run only under DesqView or OS/2; otherwise it goes on. A DOS major of
  // 10 or more is reported as OS/2 with the major divided by ten, so 20.30 reads 2.30, while 9.99
  // counts as plain DOS.
  const std::vector<PolicyCase> cases = {
      {"", {"■ Share Detected!"}, 0},
      {"share=0", {"■ Share Not Detected!", "■ Continuing without Share Support"}, 0},
      {"desqview=0205 share=1", {"■ DesqView 2.05 Detected", "■ Share Detected!"}, 0},
      {"desqview=021A share=0",
       {"■ DesqView 2.26 Detected", "■ Share Not Detected!",
        "■ Share MUST be loaded for this program to operate", ""},
       1},
      {"dos=20.30 share=1", {"■ OS/2 2.30 Detected", "■ Share Detected!"}, 0},
      {"dos=10.0 share=0",
       {"■ OS/2 1.00 Detected", "■ Share Not Detected!",
        "■ Share MUST be loaded for this program to operate", ""},
       1},
      {"desqview=0296 dos=20.30 share=1",
       {"■ DesqView 3.50 Detected", "■ OS/2 2.30 Detected", "■ Share Detected!"}, 0},
      {"desqview=0205 dos=20.30 share=0",
       {"■ DesqView 2.05 Detected", "■ OS/2 2.30 Detected", "■ Share Not Detected!",
        "■ Share MUST be loaded for this program to operate", ""},
       1},
      {"dos=9.99 share=0", {"■ Share Not Detected!", "■ Continuing without Share Support"}, 0},
  };
  for (bool logExists : {false, true}) {
    for (const PolicyCase& c : cases) {
      SCOPED_TRACE(testing::Message() << c.probes << (logExists ? " (log exists)" : ""));
      // All cases share the fixture's one directory, so the log of the case before must go first.
      std::filesystem::remove(logPath());
      if (logExists) test_common::WriteFile(logPath(), "earlier\r\n");
      RunResult r = Run({"door", "mail"}, {{"WORDPOST_TEST_PROBES", c.probes}});
      EXPECT_EQ(r.exitCode, c.exitCode);
      std::vector<std::string> lines = Lines(r.out);
      // Stops the test here if output is short, since the iterator ranges below would otherwise
      // run past the end.
      ASSERT_GE(lines.size(), 2 + c.reports.size());
      EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 2),
                (std::vector<std::string>{"Initializing...", ""}));
      EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.begin() + 2 + c.reports.size()),
                c.reports);
      if (c.exitCode == 1) {
        // Refused: nothing else is shown and the log is not touched.
        EXPECT_EQ(lines.size(), 2 + c.reports.size());
        EXPECT_EQ(std::filesystem::exists(logPath()), logExists);
        if (logExists) {
          EXPECT_EQ(Log(), "earlier\r\n");
        }
      } else {
        // The line right after the reports depends on the log: with one report it is lines[3].
        EXPECT_EQ(lines[2 + c.reports.size()], logExists ? "■ Opening Log File" : "■ Creating Log File");
        EXPECT_NE(Log().find("Finished!"), std::string::npos);
      }
    }
  }
}

// The low byte counts hundredths in decimal and carries into the major: 0x0296 is 2 and 150
// hundredths, so 3.50, and 0x00FF is 2.55.
TEST(EnvironmentPolicy, VersionTexts) {
  const struct {
    std::uint16_t value;
    const char* text;
  } cases[] = {{0x0205, "2.05"}, {0x021A, "2.26"}, {0x021E, "2.30"}, {0x0296, "3.50"},
               {0x0000, "0.00"}, {0x0A00, "10.00"}, {0x00FF, "2.55"}};
  for (const auto& c : cases) EXPECT_EQ(driver::VersionText(c.value).str(), c.text) << c.value;
}

// Fixed answers for calling the policy functions directly, without starting the program.
class Probes final : public platform::EnvironmentProbes {
 public:
  Probes(bool dv, std::uint16_t dos, bool share) : dv_(dv), dos_(dos), share_(share) {}
  bool DetectDesqView(std::uint16_t* version) override {
    *version = dv_ ? 0x0205 : 0x1234;  // the version word only counts when present
    return dv_;
  }
  std::uint16_t DosVersionCode() override { return dos_; }
  bool ShareInstalled() override { return share_; }

 private:
  bool dv_;
  std::uint16_t dos_;
  bool share_;
};


TEST(EnvironmentPolicy, ShareSetsTheOpenModeAndItsAbsencePauses) {
  test_common::FixedClock clock;  // adds the waits up instead of taking them
  int devnull = ::open("/dev/null", O_WRONLY);
  platform::Console console(devnull, platform::ConsoleMode::kMonoTerminal);

  for (bool share : {true, false}) {
    SCOPED_TRACE(share);
    // The open mode is shared by the whole process, so it is set back before each call; a 0x42
    // left by the previous one would hide a call that sets nothing.
    platform::DefaultOpenMode() = 0x02;
    clock.slept = 0;
    Probes probes(false, platform::DosVersionCodeOf(6, 22), share);
    driver::PreferShare(console, probes);
    // With share the mode gains bit 0x40 (0x02 becomes 0x42); without it the mode stays as it was.
    EXPECT_EQ(platform::DefaultOpenMode(), share ? 0x42 : 0x02);
    // PreferShare goes on without share after waiting 2000 ms; RequireShare below returns false at
    // once and leaves stopping to its caller.
    EXPECT_EQ(clock.slept, share ? 0 : 2000);

    platform::DefaultOpenMode() = 0x02;
    clock.slept = 0;
    EXPECT_EQ(driver::RequireShare(console, probes), share);
    EXPECT_EQ(platform::DefaultOpenMode(), share ? 0x42 : 0x02);
    EXPECT_EQ(clock.slept, 0);
  }
  // Later tests in this process must not inherit the changed mode.
  platform::DefaultOpenMode() = 0x02;

  Probes plain(false, platform::DosVersionCodeOf(6, 22), true);
  driver::EnvironmentState absent = driver::DetectEnvironment(plain);
  EXPECT_FALSE(absent.multitaskerPresent);
  // The probe left 0x1234 in the version word while answering false, so 0 shows that
  // DetectEnvironment ignores the word when DesqView is absent.
  EXPECT_EQ(absent.desqViewVersion, 0);
  Probes os2(false, platform::DosVersionCodeOf(20, 30), true);
  driver::EnvironmentState underOs2 = driver::DetectEnvironment(os2);
  EXPECT_TRUE(underOs2.os2Present);
  // OS/2 alone counts as a multitasker, though DesqView is absent here.
  EXPECT_TRUE(underOs2.multitaskerPresent);
  ::close(devnull);
}

// The test host falls back on the host's DOS version and share answer for keys left out, so the
// empty probe string in PolicyInEveryBranch relies on these results.
TEST(EnvironmentPolicy, HostAnswersArePlainDosWithShare) {
  platform::EnvironmentProbes& host = platform::HostProbes();
  std::uint16_t version = 99;
  EXPECT_FALSE(host.DetectDesqView(&version));
  EXPECT_LT(host.DosVersionCode(), 256);
  EXPECT_TRUE(host.ShareInstalled());
}

}  // namespace
}  // namespace drivertest
