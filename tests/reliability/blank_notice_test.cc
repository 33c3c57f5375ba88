// A notice left blank by a power cut: its name outlasted the cut without
// its bytes (a disk that writes back names before data, under the code
// that linked the notices before syncing them). The journal still names
// its inode; recovery takes the blank file out and the notification goes
// again, once. A file under that inode that holds any other byte may be
// another writer's (an inode is reused once its file is gone): it stays.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <string>

#include "common/fixed_clock.h"
#include "common/power_cut_file_system.h"
#include "driver/delivery_journal.h"
#include "files.h"
#include "four_notifications.h"
#include "wordpost_in_process.h"

namespace reliability {
namespace {

using test_common::PowerCutFileSystem;

struct BlankCase {
  const char* name;
  std::string (*holds)(const std::string& notice);  // what 5.msg holds after the cut
  bool takenOut;
};

const BlankCase kCases[] = {
    {"Empty", [](const std::string&) { return std::string(); }, true},
    {"ZeroFilled", [](const std::string& n) { return std::string(n.size(), '\0'); }, true},
    {"ZerosShorter", [](const std::string& n) { return std::string(n.size() / 2, '\0'); }, true},
    // More zeros than the notice had bytes: no cut leaves that.
    {"ZerosLonger", [](const std::string& n) { return std::string(n.size() + 1, '\0'); }, false},
    {"PartOfItsBytes", [](const std::string& n) { return n.substr(0, 100) + std::string(n.size() - 100, '\0'); }, false},
    {"AnotherMessageUnderTheInode", [](const std::string&) { return kEarlierMessage; }, false},
};

void PrintTo(const BlankCase& c, std::ostream* os) { *os << c.name; }

class BlankNotice : public ::testing::TestWithParam<BlankCase> {};

TEST_P(BlankNotice, RecoveryTakesOutABlankNoticeAndDeliversItsNotificationOnce) {
  const BlankCase& c = GetParam();
  test_common::FixedClock clock({2007, 3, 5, 14, 7, 9, 0});
  TempDir root(MemoryTempBase());
  MakeFourNotificationRun(root.path());
  // The run, and the state a kill right after its last link leaves: the
  // four notices named, the notifications there, the journal naming both.
  auto sim = std::make_unique<PowerCutFileSystem>(
      std::vector<fs::path>{root.path(), root / "door", root / "mail"}, root / ".cut-shadow");
  sim->RestoreAsCopies({driver::kJournalName});
  ASSERT_EQ(RunWordpostIn(root.path()).exitCode, 0);
  const std::map<std::string, std::string> reference = NoticesIn(root / "mail");
  bool found = false;
  for (std::uint64_t call = 0; call <= sim->Calls() && !found; ++call) {
    const PowerCutFileSystem::DurableState killed = sim->LooseStates(call, 2, 0).back();
    if (killed.dirs[2].count("8.msg") == 0 || killed.dirs[1].count("MSG.4") == 0) continue;
    sim->CutTo(killed);
    found = true;
  }
  sim.reset();
  ASSERT_TRUE(found) << "no call after which the notices are named and the notifications there";
  fs::remove_all(root / ".cut-shadow");
  const std::string notice = ReadFile(root / "mail/5.msg");
  const std::string to = ToNameOf(notice);
  ASSERT_EQ(reference.count(to), 1u);
  // In place: the same inode, as the journal recorded it.
  const std::string left = c.holds(notice);
  WriteFile(root / "mail/5.msg", left);

  const InProcessRun run = RunWordpostIn(root.path());
  ASSERT_EQ(run.exitCode, 0) << run.console;
  EXPECT_TRUE(Snapshot(root / "door").empty()) << "left in the door directory";
  std::map<std::string, int> noticesTo;
  for (auto& [name, bytes] : Snapshot(root / "mail")) {
    if (name == "4.msg" || name[0] == '.') continue;
    if (name == "5.msg" && !c.takenOut) {
      EXPECT_EQ(bytes, left) << "a file that holds more than zeros is taken out or changed";
      continue;
    }
    auto it = reference.find(ToNameOf(bytes));
    ASSERT_NE(it, reference.end()) << name << " is no whole notice (" << bytes.size() << " bytes)";
    EXPECT_EQ(bytes, it->second) << name;
    ++noticesTo[it->first];
  }
  for (auto& [recipient, bytes] : reference) EXPECT_EQ(noticesTo[recipient], 1) << recipient;
}

INSTANTIATE_TEST_SUITE_P(Cases, BlankNotice, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace reliability
