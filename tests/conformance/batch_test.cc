// Batches: a staged message is in no reader's sight; each publish numbers
// one above the highest; MakeDurable and SyncWithdrawals succeed; a
// withdrawn message is gone. FindPublished knows each message of the batch
// again by its token, two alike apart, finds a withdrawn or never published
// one absent and one damaged in place torn; SettleFound takes the answer.
// A withdrawal never takes out another writer's message.

#include <set>
#include <string>
#include <vector>

#include "area_test.h"
#include "file_systems.h"
#include "support/result_code.h"

namespace conformance {
namespace {

using msgbase::Found;

class Batches : public AreaTest {};

std::vector<Found> FindOrFail(MessageBase& base, const std::vector<msgbase::Token>& tokens) {
  auto found = base.FindPublished(tokens);
  EXPECT_TRUE(found.ok()) << found.status.Describe();
  found.value.resize(tokens.size());
  return found.value;
}

TEST_P(Batches, StagedUnseenPublishedAboveTheHighestWithdrawnGone) {
  auto base = Open();
  ASSERT_TRUE(base);
  auto there = base->Post(SampleMessage("already there"));
  ASSERT_TRUE(there.ok()) << there.status.Describe();
  const std::int32_t h = there.value;

  // Two alike (0 and 2), and one (3) that is never published.
  const std::vector<Message> staged = {SampleMessage("twin", {"alike"}), SampleMessage("single", {"one"}),
                                       SampleMessage("twin", {"alike"}), SampleMessage("never", {"unseen"})};
  auto batch = base->NewBatch();
  std::vector<msgbase::Token> tokens;
  for (std::size_t i = 0; i < staged.size(); ++i) {
    auto index = batch->Stage(staged[i]);
    ASSERT_TRUE(index.ok()) << index.status.Describe();
    EXPECT_EQ(index.value, i);
    tokens.push_back(batch->TokenOf(i));
  }
  std::set<std::string> distinct;
  for (const msgbase::Token& t : tokens) distinct.insert(t.bytes);
  EXPECT_EQ(distinct.size(), tokens.size()) << "two messages share a token";

  auto reader = Open();
  ASSERT_TRUE(reader);
  for (const Found& f : FindOrFail(*reader, tokens)) EXPECT_EQ(f.state, Found::State::kAbsent);
  for (std::size_t i = 0; i < 3; ++i) {
    // What is staged and not yet published is nowhere to be read.
    const std::int32_t next = h + static_cast<std::int32_t>(i) + 1;
    EXPECT_EQ(reader->Read(next, {kWidth}).status.code(), support::kMessageMissing);
    EXPECT_EQ(NumbersOf(*reader).back(), next - 1);
    EXPECT_EQ(reader->Count().value, static_cast<std::int32_t>(i) + 1);
    auto n = batch->Publish(i);
    ASSERT_TRUE(n.ok()) << n.status.Describe();
    EXPECT_EQ(n.value, next);
    EXPECT_EQ(batch->NumberOf(i), n.value);
    EXPECT_TRUE(batch->Published(i));
  }
  EXPECT_FALSE(batch->Published(3));
  ASSERT_TRUE(batch->MakeDurable().ok());
  EXPECT_EQ(NumbersOf(*reader), (std::vector<std::int32_t>{h, h + 1, h + 2, h + 3}));
  for (std::size_t i = 0; i < 3; ++i) ExpectReadsAs(type(), ReadOrFail(*reader, batch->NumberOf(i)), staged[i]);

  std::vector<Found> found = FindOrFail(*reader, tokens);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(found[i].state, Found::State::kWhole) << i;
    EXPECT_EQ(found[i].number, batch->NumberOf(i)) << i;
  }
  EXPECT_EQ(found[3].state, Found::State::kAbsent);

  ASSERT_TRUE(batch->Withdraw(1).ok());
  ASSERT_TRUE(batch->Withdraw(3).ok());
  EXPECT_FALSE(batch->Published(1));
  ASSERT_TRUE(batch->SyncWithdrawals().ok());
  EXPECT_EQ(NumbersOf(*reader), (std::vector<std::int32_t>{h, h + 1, h + 3}));
  found = FindOrFail(*reader, tokens);
  EXPECT_EQ(found[0].state, Found::State::kWhole);
  EXPECT_EQ(found[1].state, Found::State::kAbsent);
  EXPECT_EQ(found[2].state, Found::State::kWhole);
  EXPECT_EQ(found[3].state, Found::State::kAbsent);
  const support::Status settled = reader->SettleFound(found);
  EXPECT_TRUE(settled.ok()) << settled.Describe();
  ExpectReadsAs(type(), ReadOrFail(*reader, h), SampleMessage("already there"));
}

TEST_P(Batches, AMessageDamagedInPlaceIsFoundTorn) {
  auto base = Open();
  ASSERT_TRUE(base);
  auto batch = base->NewBatch();
  for (const char* subject : {"kept", "damaged"}) {
    auto i = batch->Stage(SampleMessage(subject));
    ASSERT_TRUE(i.ok()) << i.status.Describe();
    ASSERT_TRUE(batch->Publish(i.value).ok());
  }
  ASSERT_TRUE(batch->MakeDurable().ok());
  type().tear(where(), batch->NumberOf(1));

  auto reader = Open();
  ASSERT_TRUE(reader);
  const std::vector<Found> found = FindOrFail(*reader, {batch->TokenOf(0), batch->TokenOf(1)});
  EXPECT_EQ(found[0].state, Found::State::kWhole);
  EXPECT_EQ(found[1].state, Found::State::kTorn);
  EXPECT_EQ(found[1].number, batch->NumberOf(1));
  const support::Status settled = reader->SettleFound(found);
  EXPECT_TRUE(settled.ok()) << settled.Describe();
  // Settling leaves a torn message as it is.
  EXPECT_EQ(NumbersOf(*reader), (std::vector<std::int32_t>{batch->NumberOf(0), batch->NumberOf(1)}));
}

// Withdraw takes out the message published while it is that one: its own
// goes, and after another writer replaced it, the other's message stays.
// On each way a message reaches the area, as each has its own file.
TEST_P(Batches, AWithdrawalLeavesAnotherWritersMessageUnderItsNumber) {
  PublishingFileSystems kinds;
  for (const SweptFileSystem& kind : kinds.All()) {
    SCOPED_TRACE(kind.name);
    test_common::InstalledFileSystem installed(*kind.files);
    ScratchArea area(type(), MemoryBase());
    auto base = OpenArea(area.where);
    ASSERT_TRUE(base);
    auto spare = base->Post(SampleMessage("the other writer's"));
    ASSERT_TRUE(spare.ok()) << spare.status.Describe();
    auto batch = base->NewBatch();
    std::vector<std::size_t> items;
    for (const char* subject : {"withdrawn", "replaced"}) {
      auto i = batch->Stage(SampleMessage(subject));
      ASSERT_TRUE(i.ok()) << i.status.Describe();
      auto n = batch->Publish(i.value);
      ASSERT_TRUE(n.ok()) << n.status.Describe();
      items.push_back(i.value);
    }
    ASSERT_TRUE(batch->MakeDurable().ok());
    const std::int32_t replaced = batch->NumberOf(items[1]);

    auto other = OpenArea(area.where);
    ASSERT_TRUE(other);
    ASSERT_TRUE(other->Erase(replaced, ReadOrFail(*other, replaced).fingerprint).ok());
    type().copyAs(area.where, spare.value, replaced);

    for (const std::size_t i : items) {
      const support::Status withdrawn = batch->Withdraw(i);
      EXPECT_TRUE(withdrawn.ok()) << withdrawn.Describe();
    }
    ASSERT_TRUE(batch->SyncWithdrawals().ok());
    EXPECT_FALSE(batch->Published(items[0]));
    EXPECT_EQ(NumbersOf(*other), (std::vector<std::int32_t>{spare.value, replaced}));
    ExpectReadsAs(type(), ReadOrFail(*other, replaced), SampleMessage("the other writer's"));
    const std::vector<Found> found = FindOrFail(*other, {batch->TokenOf(items[0]), batch->TokenOf(items[1])});
    EXPECT_EQ(found[0].state, Found::State::kAbsent);
    EXPECT_EQ(found[1].state, Found::State::kAbsent);
  }
}

INSTANTIATE_TEST_SUITE_P(Conformance, Batches, ::testing::ValuesIn(AreaTypes()), AreaTypeName);

}  // namespace
}  // namespace conformance
