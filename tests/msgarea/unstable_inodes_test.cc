// Where inode numbers do not last (FAT, FUSE), a batch's token knows its
// message by its bytes and by the number it is published above: a message
// of the same bytes at or below that number (an earlier run's notice of the
// same words in the same minute) is not taken for it, and a publish never
// goes at or below it, even after the messages above were erased. The area
// is known by its path there, its inode numbers being another set at each
// mount.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/file_system_kinds.h"
#include "common/temp_dir.h"
#include "msgbase/message_base.h"
#include "msgbase/open_area.h"

namespace msgarea_test {
namespace {

using msgbase::Found;

msgbase::Message Notice() {
  msgbase::Message m;
  m.from = "Lexigrid Door";
  m.to = "Bob Reader";
  m.subject = msgbase::Text("Your turn");
  m.dateText = "03-05-07";
  m.timeText = "14:07";
  m.body = {"Game 7: your opponent has moved"};
  return m;
}

std::unique_ptr<msgbase::MessageBase> Open(const test_common::TempDir& dir) {
  auto base = msgbase::OpenMessageBase(msgbase::HostArea(dir.str()));
  EXPECT_TRUE(base.ok()) << base.status.Describe();
  return std::move(base.value);
}

TEST(UnstableInodes, ATokenKnowsItsMessageOnlyAboveTheNumberItWasStagedAt) {
  test_common::TempDir dir;
  test_common::FatLikeFileSystem fat;
  test_common::InstalledFileSystem installed(fat);
  auto base = Open(dir);
  ASSERT_TRUE(base);
  // The same words, delivered before: 2; another message above it: 3.
  ASSERT_EQ(base->Post(Notice()).value, 2);
  msgbase::Message other = Notice();
  other.to = "Someone Else";
  ASSERT_EQ(base->Post(other).value, 3);

  auto batch = base->NewBatch();
  auto i = batch->Stage(Notice());
  ASSERT_TRUE(i.ok()) << i.status.Describe();
  const msgbase::Token token = batch->TokenOf(i.value);
  EXPECT_EQ(token.bytes.substr(0, 2), "0 ") << "an inode in the token where inodes do not last";
  // Before its publish: the earlier message of the same bytes is not it.
  auto found = base->FindPublished({token});
  ASSERT_TRUE(found.ok()) << found.status.Describe();
  EXPECT_EQ(found.value[0].state, Found::State::kAbsent);

  // 3 erased meanwhile: the publish still goes above the staged highest.
  auto three = base->Read(3, {});
  ASSERT_TRUE(three.ok());
  ASSERT_TRUE(base->Erase(3, three.value.fingerprint).ok());
  auto n = batch->Publish(i.value);
  ASSERT_TRUE(n.ok()) << n.status.Describe();
  EXPECT_EQ(n.value, 4);
  ASSERT_TRUE(batch->MakeDurable().ok());

  // Known again from another mount (other inode numbers), the area by its path.
  const msgbase::AreaIdentity before = base->Identity();
  base.reset();
  test_common::FatLikeFileSystem remounted;
  test_common::InstalledFileSystem again(remounted);
  auto reader = Open(dir);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->Identity(), before);
  found = reader->FindPublished({token});
  ASSERT_TRUE(found.ok()) << found.status.Describe();
  EXPECT_EQ(found.value[0].state, Found::State::kWhole);
  EXPECT_EQ(found.value[0].number, 4);
}

}  // namespace
}  // namespace msgarea_test
