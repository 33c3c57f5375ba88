// Group commit: a run's syncs are counted by groups, not by notices, and
// within each group the order that makes it safe holds: the journal and
// the notices' bytes are synced before any notice gets its name, and the
// notices are durable before any notification is erased.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "call_log.h"
#include "common/faulty_file_system.h"
#include "common/fixed_clock.h"
#include "driver/delivery_journal.h"
#include "driver/door_delivery.h"
#include "files.h"
#include "four_notifications.h"
#include "wordpost_in_process.h"

namespace reliability {
namespace {

using test_common::FsCall;

void MakeRunDir(const std::string& root, int notifications) {
  fs::create_directory(root + "/door");
  fs::create_directory(root + "/mail");
  for (int i = 0; i < notifications; ++i)
    WriteFile(root + "/door/MSG." + std::to_string(i),
              "123456Player " + std::to_string(i) + "\r\nx\r\ny\r\nz\r\nGame " + std::to_string(i) + "\r\n");
}

struct BoundCase {
  const char* name;
  int notifications;
  int tickMs;  // how far the clock moves at every reading
  int groups;  // expected
};

class GroupBounds : public ::testing::TestWithParam<BoundCase> {};

TEST_P(GroupBounds, SyncsFollowTheGroupsNotTheNotices) {
  const BoundCase& c = GetParam();
  test_common::FixedClock clock({2007, 3, 5, 14, 7, 9, 0});
  clock.tickMs = c.tickMs;
  TempDir root;
  MakeRunDir(root.path(), c.notifications);
  std::uint64_t fsyncs = 0, syncfs = 0;
  {
    test_common::FaultyFileSystem counting;
    ASSERT_EQ(RunWordpostIn(root.path()).exitCode, 0);
    fsyncs = counting.Calls(FsCall::kSync);
    syncfs = counting.Calls(FsCall::kSyncFileSystem);
  }
  EXPECT_EQ(Snapshot(root / "mail").size(), static_cast<std::size_t>(c.notifications));
  EXPECT_TRUE(Snapshot(root / "door").empty());
  // Per group: the notices' bytes before their names, then the notices
  // whole (a syncfs each), the journal and the erasures (a fsync each);
  // once per run, the new journal's name.
  EXPECT_EQ(syncfs, static_cast<std::uint64_t>(2 * c.groups));
  EXPECT_EQ(fsyncs, static_cast<std::uint64_t>(2 * c.groups + 1));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GroupBounds,
    ::testing::Values(BoundCase{"OneGroupUnderTheCount", 10, 0, 1},
                      BoundCase{"OneGroupAtTheCount", static_cast<int>(driver::kGroupNotices), 0, 1},
                      BoundCase{"OneOverTheCountStartsASecondGroup", static_cast<int>(driver::kGroupNotices) + 1, 0, 2},
                      BoundCase{"CountBound", 2 * static_cast<int>(driver::kGroupNotices) + 3, 0, 3},
                      BoundCase{"TimeBoundEveryNotice", 5, driver::kGroupMs, 5},
                      BoundCase{"TimeBoundEverySecondNotice", 6, driver::kGroupMs / 2, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GroupOrder, JournalThenNamesThenDurabilityThenErasures) {
  test_common::FixedClock clock({2007, 3, 5, 14, 7, 9, 0});
  TempDir root;
  MakeRunDir(root.path(), 3);
  CallLog log(platform::RealFileSystem());
  {
    test_common::FaultyFileSystem installed(log);
    ASSERT_EQ(RunWordpostIn(root.path()).exitCode, 0);
  }
  const auto& calls = log.calls();
  // A call of the kind `prefix` names; "link-open " stands for the links
  // of notices (the new log is linked into place too).
  auto is = [](const std::string& c, const std::string& prefix) {
    return c.rfind(prefix, 0) == 0 && (prefix != "link-open " || c.ends_with(".msg"));
  };
  auto first = [&](const std::string& prefix) {
    return std::find_if(calls.begin(), calls.end(), [&](const std::string& c) { return is(c, prefix); }) -
           calls.begin();
  };
  auto last = [&](const std::string& prefix) {
    return calls.rend() -
           std::find_if(calls.rbegin(), calls.rend(), [&](const std::string& c) { return is(c, prefix); }) - 1;
  };
  const auto journalOpened = first(std::string("open ") + driver::kJournalName);
  const auto journalSynced = std::find(calls.begin() + journalOpened, calls.end(), "fsync") - calls.begin();
  ASSERT_LT(journalSynced, static_cast<long>(calls.size()));
  ASSERT_LT(first("link-open "), static_cast<long>(calls.size())) << "no notice linked";
  EXPECT_LT(journalSynced, first("link-open ")) << "a notice named before its journal record lasts";
  EXPECT_LT(first("syncfs"), first("link-open ")) << "a notice named before its bytes last";
  EXPECT_LT(last("link-open "), last("syncfs")) << "the group's notices are synced together";
  EXPECT_LT(last("syncfs"), first("unlink MSG.")) << "a notification erased before its notice lasts";
  EXPECT_LT(last("unlink MSG."), last("fsync")) << "the erasures are synced";
}

/// The notices a run over the four notifications writes when nothing fails
/// (under the clock the caller set).
std::map<std::string, std::string> NoticesOfACleanRun() {
  TempDir clean(MemoryTempBase());
  MakeFourNotificationRun(clean.path());
  EXPECT_EQ(RunWordpostIn(clean.path()).exitCode, 0);
  return NoticesIn(clean / "mail");
}

// A notification that cannot be erased (MSG.2, read-only) and whose notice
// cannot be taken back for certain either: the withdrawal fails, or its
// sync. Its record must stay for the next run's recovery, so the run ends
// after that group (a group per notification here) with the journal kept,
// before a later group's records could take its place; once MSG.2 can be
// erased, the next run erases it (its notice is there) instead of sending
// it again, and delivers the rest: each notification once.
TEST(GroupOrder, ANoticeNotSurelyTakenBackEndsTheRunAfterItsGroup) {
  struct Case {
    const char* what;
    const char* path;
    FsCall call;
  };
  for (const Case& c : {Case{"the withdrawal fails", ".msg", FsCall::kUnlink},
                        Case{"its sync fails", "mail", FsCall::kSync}}) {
    SCOPED_TRACE(c.what);
    test_common::FixedClock clock({2007, 3, 5, 14, 7, 9, 0});
    clock.tickMs = driver::kGroupMs;
    const std::map<std::string, std::string> reference = NoticesOfACleanRun();
    TempDir root(MemoryTempBase());
    MakeFourNotificationRun(root.path());
    fs::permissions(root / "door/MSG.2", fs::perms::owner_read | fs::perms::group_read);
    InProcessRun run;
    {
      test_common::FaultyFileSystem faulty;
      faulty.FailOnPath(c.path, EIO, c.call);
      run = RunWordpostIn(root.path());
    }
    EXPECT_EQ(run.exitCode, 5) << run.console;
    const std::size_t warned = run.console.find("MSG.2 could not be erased (error 5: access denied): its message ");
    ASSERT_NE(warned, std::string::npos) << run.console;
    EXPECT_EQ(run.console.find("Sending Message to: ", warned), std::string::npos)
        << "the run went on past the group whose notice may stay:\n" << run.console;
    EXPECT_TRUE(fs::exists(root / ("door/" + std::string(driver::kJournalName)))) << "the journal was not kept";

    fs::permissions(root / "door/MSG.2", fs::perms::owner_write, fs::perm_options::add);
    const InProcessRun next = RunWordpostIn(root.path());
    ASSERT_EQ(next.exitCode, 0) << next.console;
    ExpectEachDeliveredOnce(root.path(), reference);
  }
}

// A group whose notices did not surely last, and that could not all be
// taken back, keeps its records: the run must end there, or the next
// group's commit would put its records in their place and the next run
// would send that group again.
TEST(GroupOrder, NoticesThatMayStayAfterAFailedSyncEndTheRunAfterTheirGroup) {
  test_common::FixedClock clock({2007, 3, 5, 14, 7, 9, 0});
  clock.tickMs = driver::kGroupMs;  // a group per notification
  const std::map<std::string, std::string> reference = NoticesOfACleanRun();
  TempDir root(MemoryTempBase());
  MakeFourNotificationRun(root.path());
  InProcessRun run;
  {
    test_common::FaultyFileSystem faulty;
    // The group's first syncfs makes the bytes last, the second the names.
    faulty.FailAt(2, EIO, FsCall::kSyncFileSystem, /*sticky=*/true);
    faulty.FailOnPath(".msg", EIO, FsCall::kUnlink);
    run = RunWordpostIn(root.path());
  }
  EXPECT_NE(run.exitCode, 0) << run.console;
  const std::size_t first = run.console.find("Sending Message to: ");
  ASSERT_NE(first, std::string::npos) << run.console;
  EXPECT_EQ(run.console.find("Sending Message to: ", first + 1), std::string::npos)
      << "the run went on past the group whose notice may stay:\n" << run.console;
  EXPECT_TRUE(fs::exists(root / ("door/" + std::string(driver::kJournalName)))) << "the journal was not kept";

  const InProcessRun next = RunWordpostIn(root.path());
  ASSERT_EQ(next.exitCode, 0) << next.console;
  ExpectEachDeliveredOnce(root.path(), reference);
}

}  // namespace
}  // namespace reliability
