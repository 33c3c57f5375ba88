/*
 * Writes a fixed three-message batch and later judges an area by comparing what it can read with
 * those same messages. RunBatch and ExpectWholeAfterCut both take their messages from
 * BatchMessages, so one index stands for a message's place in the batch and for its token. The
 * check also writes: it settles the tokens it looked up and posts one more message, so the area is
 * changed afterwards.
 */
#include "cut_batch.h"

#include <map>
#include <string>

namespace conformance {

using msgbase::Found;

Message MessageBefore() { return SampleMessage("there before", {"older"}); }

// Subjects must stay distinct and fit uncut in each format tested, as ExpectWholeAfterCut finds a
// message's index by its whole subject alone.
std::vector<Message> BatchMessages() {
  return {SampleMessage("batch 1", {"first"}), SampleMessage("batch 2", {"second", "two lines"}),
          SampleMessage("batch 3", {"third"})};
}

bool RunBatch(MessageBase& base, const std::function<void(const std::vector<msgbase::Token>&)>& record) {
  auto batch = base.NewBatch();
  std::vector<msgbase::Token> tokens;
  for (const Message& m : BatchMessages()) {
    auto i = batch->Stage(m);
    if (!i.ok()) return false;
    tokens.push_back(batch->TokenOf(i.value));
  }
  record(tokens);
  // Publishing by position relies on Stage having handed out 0, 1, 2 in staging order.
  for (std::size_t i = 0; i < tokens.size(); ++i)
    if (!batch->Publish(i).ok()) return false;
  return batch->MakeDurable().ok();
}

std::size_t ExpectWholeAfterCut(const AreaType& type, const msgbase::AreaSpec& where, std::int32_t before,
                                const std::vector<msgbase::Token>& recorded) {
  auto base = OpenArea(where);
  if (!base) return 0;
  const std::vector<Message> batch = BatchMessages();
  // Where each message of the batch is read: its index -> number.
  std::map<std::size_t, std::int32_t> readable;
  bool beforeSeen = false;
  for (std::int32_t n : NumbersOf(*base)) {
    const Message read = ReadOrFail(*base, n);
    if (n == before) {
      beforeSeen = true;
      ExpectReadsAs(type, read, MessageBefore());
      continue;
    }
    std::size_t i = 0;
    while (i < batch.size() && batch[i].subject != read.subject) ++i;
    if (i == batch.size()) {
      ADD_FAILURE() << "message " << n << " is none that was written:\n" << Described(read);
      continue;
    }
    SCOPED_TRACE("message " + std::to_string(n) + ", " + read.subject.str());
    ExpectReadsAs(type, read, batch[i]);
    EXPECT_TRUE(readable.emplace(i, n).second) << "readable twice";
  }
  EXPECT_TRUE(beforeSeen) << "the message there before is gone";
  if (recorded.empty()) {
    EXPECT_TRUE(readable.empty()) << "a message published before its token was recorded";
  } else {
    auto found = base->FindPublished(recorded);
    EXPECT_TRUE(found.ok()) << found.status.Describe();
    // A failed lookup does not stop the test, so the answer is brought to one entry per token
    // before it is indexed.
    found.value.resize(recorded.size());
    for (std::size_t i = 0; i < recorded.size(); ++i) {
      SCOPED_TRACE("token " + std::to_string(i + 1));
      const Found& f = found.value[i];
      EXPECT_NE(f.state, Found::State::kTorn) << "at " << f.number;
      EXPECT_EQ(f.state == Found::State::kWhole, readable.count(i) == 1);
      // The count check keeps readable[i] from inserting an entry for a message that was not read,
      // which the loop below would then count.
      if (f.state == Found::State::kWhole && readable.count(i) == 1) {
        EXPECT_EQ(f.number, readable[i]);
      }
    }
    const support::Status settled = base->SettleFound(found.value);
    EXPECT_TRUE(settled.ok()) << settled.Describe();
  }
  // The map runs in batch order. With before = 1, indexes 0 and 1 must be numbers 2 and 3, leaving
  // k = 2 and the next post at 4; indexes 0 and 2 alone fail, as 2 is met when k is 1.
  std::size_t k = 0;
  for (const auto& [i, n] : readable) {
    EXPECT_EQ(i, k) << "published out of order";
    EXPECT_EQ(n, before + static_cast<std::int32_t>(k) + 1) << "a gap before it";
    ++k;
  }
  auto next = base->Post(SampleMessage("after the cut"));
  EXPECT_TRUE(next.ok()) << next.status.Describe();
  EXPECT_EQ(next.value, before + static_cast<std::int32_t>(k) + 1);
  return k;
}

}  // namespace conformance
