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
  auto first = [&](const std::string& prefix) {
    return std::find_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }) -
           calls.begin();
  };
  auto last = [&](const std::string& prefix) {
    return calls.rend() -
           std::find_if(calls.rbegin(), calls.rend(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }) - 1;
  };
  const auto journalOpened = first(std::string("open ") + driver::kJournalName);
  const auto journalSynced = std::find(calls.begin() + journalOpened, calls.end(), "fsync") - calls.begin();
  ASSERT_LT(journalSynced, static_cast<long>(calls.size()));
  EXPECT_LT(journalSynced, first("link-open ")) << "a notice named before its journal record lasts";
  EXPECT_LT(first("syncfs"), first("link-open ")) << "a notice named before its bytes last";
  EXPECT_LT(last("link-open "), last("syncfs")) << "the group's notices are synced together";
  EXPECT_LT(last("syncfs"), first("unlink MSG.")) << "a notification erased before its notice lasts";
  EXPECT_LT(last("unlink MSG."), last("fsync")) << "the erasures are synced";
}

}  // namespace
}  // namespace reliability
