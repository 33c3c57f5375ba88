// The delivery journal and the recovery that reads it: records survive a
// round trip and are dropped when torn, each alone; recovery erases a
// notification only when its message is in the area whole and the
// notification is still the very file that was read, and never touches
// anything but the door directory's own entries.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/file_util.h"
#include "common/temp_dir.h"
#include "driver/delivery_journal.h"
#include "driver/delivery_recovery.h"
#include "driver/turn_notice.h"
#include "msgbase/open_area.h"
#include "storedmsg/message_identity.h"
#include "storedmsg/staged_message.h"
#include "support/fnv_hash.h"
#include "support/hex_text.h"

namespace {

namespace fs = std::filesystem;
using driver::DeliveryRecord;

DeliveryRecord SampleRecord(const std::string& name) {
  DeliveryRecord r;
  r.notification = name;
  r.notificationId.device = 2049;
  r.notificationId.inode = 123456789;
  r.notificationId.size = 57;
  r.notificationId.modifiedNs = 1767225600123456789;
  r.area = {'F', 2049, 42};
  r.message = storedmsg::TokenOf({987654321, 301, 0xfedcba9876543210ull});
  return r;
}

TEST(DeliveryJournal, RecordsComeBackAsWritten) {
  for (const std::string& name : {std::string("MSG.1"), std::string("MSG.\xE9 \x01x\n")}) {
    const DeliveryRecord r = SampleRecord(name);
    const std::string line = driver::EncodeRecord(r);
    ASSERT_EQ(line.back(), '\n');
    DeliveryRecord back;
    ASSERT_TRUE(driver::DecodeRecord(line.substr(0, line.size() - 1), &back));
    EXPECT_EQ(back.notification, r.notification);
    EXPECT_EQ(back.notificationId.inode, r.notificationId.inode);
    EXPECT_EQ(back.notificationId.size, r.notificationId.size);
    EXPECT_EQ(back.notificationId.modifiedNs, r.notificationId.modifiedNs);
    EXPECT_EQ(back.area, r.area);
    EXPECT_EQ(back.message, r.message);
  }
}

// A record cut anywhere by a crash, or with any byte changed, is no record.
TEST(DeliveryJournal, TornOrAlteredRecordsAreDropped) {
  const std::string line = driver::EncodeRecord(SampleRecord("MSG.7"));
  const std::string body = line.substr(0, line.size() - 1);
  DeliveryRecord r;
  for (std::size_t cut = 0; cut < body.size(); ++cut)
    EXPECT_FALSE(driver::DecodeRecord(body.substr(0, cut), &r)) << "cut at " << cut;
  for (std::size_t at = 0; at < body.size(); ++at) {
    std::string altered = body;
    altered[at] = altered[at] == '1' ? '2' : '1';
    EXPECT_FALSE(driver::DecodeRecord(altered, &r)) << "byte " << at;
  }
}

// Whoever wrote the journal, its names stay inside the door directory.
TEST(DeliveryJournal, NamesOutsideTheDoorDirectoryAreNoRecords) {
  for (const std::string& name : {std::string("../MSG.1"), std::string("sub/MSG.1"),
                                  std::string(".hidden"), std::string(), std::string("MSG\0.1", 6)}) {
    DeliveryRecord r;
    const std::string line = driver::EncodeRecord(SampleRecord(name));
    EXPECT_FALSE(driver::DecodeRecord(line.substr(0, line.size() - 1), &r)) << name;
  }
}

// A group committed in place and cut anywhere by a crash keeps each
// record written whole before the cut, read back from the file.
TEST(DeliveryJournal, AGroupCutShortKeepsEachRecordWrittenWhole) {
  test_common::TempDir door;
  const int fd = ::open(door.str().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::vector<std::string> names = {"MSG.1", "MSG.two", "MSG.3"};
  std::vector<DeliveryRecord> group;
  for (const std::string& n : names) group.push_back(SampleRecord(n));
  {
    driver::DeliveryJournal journal(fd);
    ASSERT_EQ(journal.Commit({SampleRecord("MSG.old")}), 0);
    ASSERT_EQ(journal.Commit(group), 0);  // in place of the one before
  }
  const fs::path file = door / driver::kJournalName;
  const std::string text = test_common::ReadFileText(file);
  ASSERT_EQ(text, driver::EncodeDeliveryJournal(group));
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    std::vector<std::string> whole;  // the records whose newline is before the cut
    for (std::size_t at = text.find('\n') + 1, i = 0; i < names.size(); ++i) {
      at = text.find('\n', at) + 1;
      if (at <= cut) whole.push_back(names[i]);
    }
    test_common::WriteFile(file, text.substr(0, cut));
    driver::DeliveryJournal journal(fd);
    std::vector<DeliveryRecord> read;
    ASSERT_EQ(journal.Read(&read), 0);
    std::vector<std::string> got;
    for (const DeliveryRecord& r : read) got.push_back(r.notification);
    EXPECT_EQ(got, whole) << "cut at " << cut;
  }
  ::close(fd);
}

// A journal that holds records when a group is committed (an earlier
// run's that recovery could not empty, or the last group's when its
// clearing failed) is replaced, never added to: an appended group would
// leave the old records beside it.
TEST(DeliveryJournal, ACommitReplacesTheRecordsAJournalHolds) {
  test_common::TempDir door;
  const int fd = ::open(door.str().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const fs::path file = door / driver::kJournalName;
  const std::vector<DeliveryRecord> group = {SampleRecord("MSG.new"), SampleRecord("MSG.newer")};
  for (const bool readFirst : {false, true}) {
    SCOPED_TRACE(readFirst ? "read first" : "not read first");
    test_common::WriteFile(file, driver::EncodeDeliveryJournal({SampleRecord("MSG.a"), SampleRecord("MSG.b")}));
    ::chmod(file.c_str(), 0600);
    driver::DeliveryJournal journal(fd);
    if (readFirst) {
      std::vector<DeliveryRecord> before;
      ASSERT_EQ(journal.Read(&before), 0);
      ASSERT_EQ(before.size(), 2u);
    }
    ASSERT_EQ(journal.Commit(group), 0);
    EXPECT_EQ(test_common::ReadFileText(file), driver::EncodeDeliveryJournal(group));
  }
  ::close(fd);
}

// Whatever a journal file holds, a read takes one group's records at most,
// from a bounded part of it: a 2 GiB sparse file, or a file of 1000 records.
TEST(DeliveryJournal, AReadHoldsOneGroupAtMostWhateverTheFileHolds) {
  test_common::TempDir door;
  const int fd = ::open(door.str().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const fs::path file = door / driver::kJournalName;
  std::vector<DeliveryRecord> many;
  for (int i = 0; i < 1000; ++i) many.push_back(SampleRecord("MSG." + std::to_string(i)));
  test_common::WriteFile(file, driver::EncodeDeliveryJournal(many));
  ::chmod(file.c_str(), 0600);
  {
    driver::DeliveryJournal journal(fd);
    std::vector<DeliveryRecord> read;
    ASSERT_EQ(journal.Read(&read), 0);
    ASSERT_EQ(read.size(), driver::kMaxJournalRecords);
    EXPECT_EQ(read.front().notification, "MSG.0");
  }
  ASSERT_EQ(::truncate(file.c_str(), 2LL << 30), 0);  // the records, then a hole to 2 GiB
  {
    driver::DeliveryJournal journal(fd);
    std::vector<DeliveryRecord> read;
    ASSERT_EQ(journal.Read(&read), 0);
    EXPECT_EQ(read.size(), driver::kMaxJournalRecords);
  }
  ::close(fd);
}

struct RecoveryCase {
  const char* name;
  bool messageThere;      // the journalled message is in the area
  bool messageDiffers;    // ... but its bytes are not the recorded ones
  bool notificationChanged;
  bool otherArea;         // the record names another e-mail directory
  bool tornRecord;
  bool olderVersion;      // the journal as version 2 wrote it
  bool anotherNotice;     // the message whole as recorded, but another player's notice
  bool notificationErased;  // expected
};

/// A record as version 2 wrote it: no tag line, the tag at the head of
/// each record.
std::string Version2Line(const DeliveryRecord& r) {
  char head[512];
  std::snprintf(head, sizeof head,
                "delivery2 %" PRIu64 " %" PRIu64 " %" PRId64 " %" PRId64 " %02x %" PRIu64 " %" PRIu64 " ",
                r.notificationId.device, r.notificationId.inode, r.notificationId.size,
                r.notificationId.modifiedNs, static_cast<unsigned char>(r.area.type), r.area.device,
                r.area.inode);
  const std::string body = head + support::HexText(r.message.bytes) + " " + support::HexText(r.notification);
  char sum[32];
  std::snprintf(sum, sizeof sum, " %016" PRIx64 "\n", support::Fnv1a(body.data(), body.size()));
  return body + sum;
}

class Recovery : public ::testing::TestWithParam<RecoveryCase> {};

TEST_P(Recovery, ErasesANotificationOnlyWhenItsMessageIsThereWhole) {
  const RecoveryCase& c = GetParam();
  test_common::TempDir root;
  fs::create_directory(root / "door");
  fs::create_directory(root / "mail");
  const std::string notification = "123456Alice\r\nx\r\ny\r\nz\r\nhello\r\n";
  test_common::WriteFile(root / "door/MSG.1", notification);

  // The notice as a run publishes it (or, anotherNotice, another player's).
  msgbase::Token token;
  {
    auto area = msgbase::OpenMessageBase(msgbase::HostArea(root.str() + "/mail"));
    ASSERT_TRUE(area.ok()) << area.status.Describe();
    std::unique_ptr<msgbase::Batch> batch = area.value->NewBatch();
    auto staged = batch->Stage(driver::TurnNotice(c.anotherNotice ? "Alicf" : "Alice", "hello"));
    ASSERT_TRUE(staged.ok()) << staged.status.Describe();
    ASSERT_TRUE(batch->Publish(staged.value).ok());
    ASSERT_TRUE(batch->MakeDurable().ok());
    token = batch->TokenOf(staged.value);
  }
  const fs::path message = root / "mail/2.msg";
  ASSERT_TRUE(fs::exists(message));

  struct stat ns {}, as {};
  ASSERT_EQ(::stat((root / "door/MSG.1").c_str(), &ns), 0);
  ASSERT_EQ(::stat((root / "mail").c_str(), &as), 0);
  DeliveryRecord r;
  r.notification = "MSG.1";
  r.notificationId.device = ns.st_dev;
  r.notificationId.inode = ns.st_ino;
  r.notificationId.size = ns.st_size;
  r.notificationId.modifiedNs = ns.st_mtim.tv_sec * 1000000000LL + ns.st_mtim.tv_nsec;
  r.area = {'F', as.st_dev, c.otherArea ? as.st_ino + 1 : as.st_ino};
  r.message = token;

  if (!c.messageThere) fs::remove(message);
  if (c.messageDiffers) {  // same inode, same size, other bytes
    std::string other = test_common::ReadFileText(message);
    other[other.size() - 3] ^= 1;
    std::FILE* f = std::fopen(message.c_str(), "r+b");
    std::fwrite(other.data(), 1, other.size(), f);
    std::fclose(f);
  }
  if (c.notificationChanged) test_common::AppendFile(root / "door/MSG.1", "more\r\n");
  std::string text = c.olderVersion ? Version2Line(r) : driver::EncodeDeliveryJournal({r});
  if (c.tornRecord) text = text.substr(0, text.size() / 2);
  test_common::WriteFile(root / ("door/" + std::string(driver::kJournalName)), text);

  const int door = ::open((root / "door").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(door, 0);
  {
    driver::DeliveryJournal journal(door);
    auto area = msgbase::OpenMessageBase(msgbase::HostArea(root.str() + "/mail"));
    ASSERT_TRUE(area.ok()) << area.status.Describe();
    EXPECT_TRUE(driver::RecoverDeliveries(door, journal, area.value.get()).ok());
    std::vector<DeliveryRecord> left;
    ASSERT_EQ(journal.Read(&left), 0);
    EXPECT_TRUE(left.empty()) << "the journal keeps what recovery finished";
  }
  ::close(door);
  EXPECT_EQ(!fs::exists(root / "door/MSG.1"), c.notificationErased);
  EXPECT_EQ(fs::exists(message), c.messageThere) << "recovery never takes a message out";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Recovery,
    ::testing::Values(
        //            name                    there  differs changed other  torn   v2     another erased
        RecoveryCase{"Delivered",              true,  false, false,  false, false, false, false, true},
        RecoveryCase{"NeverPublished",         false, false, false,  false, false, false, false, false},
        RecoveryCase{"OtherBytesUnderTheInode", true, true,  false,  false, false, false, false, false},
        RecoveryCase{"NotificationChanged",    true,  false, true,   false, false, false, false, false},
        RecoveryCase{"AnotherArea",            true,  false, false,  true,  false, false, false, false},
        RecoveryCase{"TornRecord",             true,  false, false,  false, true,  false, false, false},
        // No journal now: the notice goes a second time (the price of an upgrade after a crash).
        RecoveryCase{"OlderVersion",           true,  false, false,  false, false, true,  false, false},
        // A record binding MSG.1 to a message that is no notice of MSG.1's
        // (a forged one naming an old message, say): MSG.1 stays.
        RecoveryCase{"AnotherPlayersNotice",   true,  false, false,  false, false, false, true,  false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
