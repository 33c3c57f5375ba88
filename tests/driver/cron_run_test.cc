// wordpost under cron: the README's cron line throws standard output away,
// so standard error must carry exactly what a sysop has to hear of: every
// warning (a kept or passed-over notification, a missing door directory)
// and the error line, and nothing on a run that did all its work. A door
// directory that is there but closed to the run is an I/O failure, not
// "nothing to do".

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/file_util.h"
#include "common/temp_dir.h"
#include "run_support.h"

namespace drivertest {
namespace {

namespace fs = std::filesystem;

struct CronCase {
  const char* name;
  const char* mailDir;      // the e-mail directory parameter
  bool doorMissing;
  int exitCode;
  std::vector<std::string> err;  // the lines standard error must hold
};

class CronRun : public ::testing::TestWithParam<CronCase> {};

TEST_P(CronRun, StandardErrorCarriesWhatWasLeftUndoneAndNothingElse) {
  const CronCase& c = GetParam();
  test_common::TempDir root;
  fs::create_directory(root / "mail");
  if (!c.doorMissing) {
    fs::create_directory(root / "door");
    test_common::WriteFile(root / "door/MSG.1", "123456Sam\r\nx\r\ny\r\nz\r\nhello\r\n");
    test_common::WriteFile(root / "door/MSG.2", "123456Tess\r\nx\r\ny\r\nz\r\nhello\r\n");
  }
  // The real program, its output thrown away as the README's cron line does.
  RunResult r = RunProgram(BinPath("wordpost"), {"door", c.mailDir}, root.str(), {}, "/dev/null");
  EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
  std::string want;
  for (const std::string& line : c.err) want += line + "\n";
  EXPECT_EQ(r.err, want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CronRun,
    ::testing::Values(
        CronCase{"AllDelivered", "mail", false, 0, {}},
        CronCase{"NoticesNotWritten", "no-such-mail", false, 0,
                 {"Message to Sam not written (error 103: file not open), MSG.1 kept for the next run",
                  "Message to Tess not written (error 103: file not open), MSG.2 kept for the next run"}},
        CronCase{"DoorDirectoryMissing", "mail", true, 0, {"DOOR\\ does not exist: no notifications"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A door directory the run may not read: as an unprivileged user (root
// reads everything, so a root test drops to nobody through setpriv).
TEST(CronRun, AnUnreadableDoorDirectoryIsAnIoFailure) {
  test_common::TempDir root;
  fs::permissions(root.path(), fs::perms::all);  // nobody writes the log here
  fs::create_directory(root / "door");
  fs::create_directory(root / "mail");
  test_common::WriteFile(root / "door/MSG.1", "123456Sam\r\nx\r\ny\r\nz\r\nhello\r\n");
  fs::permissions(root / "door", fs::perms::owner_all);  // 0700, and not ours when we are nobody
  std::string binary = BinPath("wordpost");
  std::vector<std::string> args = {"door", "mail"};
  if (::geteuid() == 0) {
    if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "no setpriv to drop root";
    args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", binary});
    binary = "/usr/bin/setpriv";
  } else {
    fs::permissions(root / "door", fs::perms::none);
  }
  RunResult r = RunProgram(binary, args, root.str(), {}, "/dev/null");
  fs::permissions(root / "door", fs::perms::owner_all);
  EXPECT_EQ(r.exitCode, 5) << r.err;
  EXPECT_EQ(r.err, "Error 5 (access denied) reading DOOR\\\n");
  EXPECT_TRUE(fs::exists(root / "door/MSG.1"));
  EXPECT_TRUE(test_common::ListDir(root / "mail").empty());
}

}  // namespace
}  // namespace drivertest
