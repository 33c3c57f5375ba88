// Numbering: a new message is numbered one above the highest, whoever
// wrote that one. What another writer wrote in between is never replaced,
// and what follows it is numbered above it, also where that writer left a
// gap below its message. An area whose highest message has the format's
// highest number takes no new one (error 82) and is left as it was; a read
// of the area that fails refuses a message rather than number it below one
// already there. These two also without change notification, where the
// area itself is read at every question.

#include <cerrno>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "area_test.h"
#include "child.h"
#include "common/faulty_file_system.h"
#include "file_systems.h"
#include "support/result_code.h"

namespace conformance {
namespace {

class Numbering : public AreaTest {};

TEST_P(Numbering, EachPostIsNumberedOneAboveTheHighest) {
  auto base = Open();
  ASSERT_TRUE(base);
  auto highest = base->Highest();
  ASSERT_TRUE(highest.ok()) << highest.status.Describe();
  EXPECT_EQ(highest.value, type().highestOfEmpty);
  EXPECT_TRUE(NumbersOf(*base).empty());
  for (int i = 1; i <= 3; ++i) {
    auto n = base->Post(SampleMessage("post " + std::to_string(i)));
    ASSERT_TRUE(n.ok()) << n.status.Describe();
    EXPECT_EQ(n.value, type().highestOfEmpty + i);
    EXPECT_EQ(base->Highest().value, n.value);
  }
  // A gap below the highest stays a gap.
  const std::int32_t middle = type().highestOfEmpty + 2;
  ASSERT_TRUE(base->Erase(middle, ReadOrFail(*base, middle).fingerprint).ok());
  auto n = base->Post(SampleMessage("after the gap"));
  ASSERT_TRUE(n.ok()) << n.status.Describe();
  EXPECT_EQ(n.value, type().highestOfEmpty + 4);
  EXPECT_EQ(NumbersOf(*base), (std::vector<std::int32_t>{middle - 1, middle + 1, middle + 2}));
}

Message Own(const std::string& subject) { return SampleMessage(subject, {"mine: " + subject}); }
const Message kOthers = SampleMessage("the other writer's", {"not yours"});

void PostOwn(MessageBase& base, const std::string& subject) { ASSERT_TRUE(base.Post(Own(subject)).ok()); }

/// What this base writes around what another writer does (`other`); the
/// subject of the message it wrote after that.
using OwnWrites = std::string (*)(MessageBase& base, const std::function<void()>& other);

const OwnWrites kAPostAfterReadingTheHighest = [](MessageBase& base, const std::function<void()>& other) {
  PostOwn(base, "before");
  EXPECT_TRUE(base.Highest().ok());
  other();
  PostOwn(base, "after");
  return std::string("after");
};
const OwnWrites kABatchStagedBeforePublishedAfter = [](MessageBase& base, const std::function<void()>& other) {
  auto batch = base.NewBatch();
  auto i = batch->Stage(Own("staged"));
  EXPECT_TRUE(i.ok());
  other();
  EXPECT_TRUE(batch->Publish(i.value).ok());
  EXPECT_TRUE(batch->MakeDurable().ok());
  return std::string("staged");
};
const OwnWrites kBetweenTwoPublishes = [](MessageBase& base, const std::function<void()>& other) {
  auto batch = base.NewBatch();
  auto first = batch->Stage(Own("first"));
  auto second = batch->Stage(Own("second"));
  EXPECT_TRUE(first.ok() && second.ok());
  EXPECT_TRUE(batch->Publish(first.value).ok());
  other();
  EXPECT_TRUE(batch->Publish(second.value).ok());
  EXPECT_TRUE(batch->MakeDurable().ok());
  return std::string("second");
};

/// What the other writer does, in a process of its own: it leaves kOthers
/// in the area. Whether it could.
using OtherWrites = bool (*)(MessageBase& base);

const OtherWrites kPostsOne = [](MessageBase& base) { return base.Post(kOthers).ok(); };
// A gap below its message: a number free again, below the highest.
const OtherWrites kPostsTwoAndErasesTheFirst = [](MessageBase& base) {
  auto first = base.Post(SampleMessage("the other writer's, erased"));
  if (!first.ok() || !base.Post(kOthers).ok()) return false;
  auto read = base.Read(first.value, {});
  return read.ok() && base.Erase(first.value, read.value.fingerprint).ok();
};

struct InBetweenCase {
  const char* name;
  OwnWrites own;
  OtherWrites other;
};

const InBetweenCase kInBetween[] = {
    {"a post after this base read the highest", kAPostAfterReadingTheHighest, kPostsOne},
    {"a batch message staged before, published after", kABatchStagedBeforePublishedAfter, kPostsOne},
    {"between two publishes of one batch", kBetweenTwoPublishes, kPostsOne},
    {"a post after a gap was left below the other's", kAPostAfterReadingTheHighest, kPostsTwoAndErasesTheFirst},
    {"between two publishes, a gap left below the other's", kBetweenTwoPublishes, kPostsTwoAndErasesTheFirst},
};

TEST_P(Numbering, WhatAnotherWriterWroteInBetweenIsNeverReplacedAndStaysBelowWhatFollows) {
  for (const InBetweenCase& c : kInBetween) {
    SCOPED_TRACE(c.name);
    ScratchArea area(type());
    auto base = OpenArea(area.where);
    ASSERT_TRUE(base);
    const std::string after = c.own(*base, [&] {
      ASSERT_EQ(InChild([&] {
                  auto other = msgbase::OpenMessageBase(area.where);
                  return other.ok() && c.other(*other.value) ? 0 : 1;
                }),
                0);
    });
    // Every message there once, each as its writer wrote it; what this
    // base wrote after the other writer numbered above the other's message.
    std::map<std::string, std::int32_t> bySubject;
    for (std::int32_t n : NumbersOf(*base)) {
      const Message read = ReadOrFail(*base, n);
      EXPECT_TRUE(bySubject.emplace(read.subject.str(), n).second) << read.subject.str() << " twice";
      ExpectReadsAs(type(), read, read.subject == kOthers.subject ? kOthers : Own(read.subject.str()));
    }
    ASSERT_EQ(bySubject.count(kOthers.subject.str()), 1u) << "the other writer's message was replaced";
    ASSERT_EQ(bySubject.count(after), 1u) << after;
    EXPECT_GT(bySubject[after], bySubject[kOthers.subject.str()])
        << after << " is numbered below a message already there";
  }
}

TEST_P(Numbering, AFullAreaRefusesWithCode82AndWritesNothing) {
  NumberingFileSystems kinds;
  for (const SweptFileSystem& kind : kinds.All()) {
    SCOPED_TRACE(kind.name);
    test_common::InstalledFileSystem installed(*kind.files);
    ScratchArea area(type());
    auto base = OpenArea(area.where);
    ASSERT_TRUE(base);
    const Message m = SampleMessage("the first");
    auto first = base->Post(m);
    ASSERT_TRUE(first.ok()) << first.status.Describe();
    type().copyAs(area.where, first.value, type().highestNumber);
    const std::vector<std::int32_t> full = {first.value, type().highestNumber};
    ASSERT_EQ(NumbersOf(*base), full);
    EXPECT_EQ(base->Highest().value, type().highestNumber);

    auto posted = base->Post(SampleMessage("one too many"));
    EXPECT_FALSE(posted.ok()) << "posted as " << posted.value;
    EXPECT_EQ(posted.status.code(), support::kCannotMakeEntry) << posted.status.Describe();
    auto batch = base->NewBatch();
    auto staged = batch->Stage(SampleMessage("one too many, staged"));
    ASSERT_TRUE(staged.ok()) << staged.status.Describe();
    auto published = batch->Publish(staged.value);
    EXPECT_FALSE(published.ok()) << "published as " << published.value;
    EXPECT_EQ(published.status.code(), support::kCannotMakeEntry) << published.status.Describe();
    EXPECT_FALSE(batch->Published(staged.value));

    EXPECT_EQ(NumbersOf(*base), full);
    EXPECT_EQ(base->Count().value, 2);
    auto found = base->FindPublished({batch->TokenOf(staged.value)});
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(found.value[0].state, msgbase::Found::State::kAbsent);
    ExpectReadsAs(type(), ReadOrFail(*base, type().highestNumber), m);

    // Once the highest goes, the area takes messages again.
    ASSERT_TRUE(base->Erase(type().highestNumber, ReadOrFail(*base, type().highestNumber).fingerprint).ok());
    auto again = base->Post(SampleMessage("room again"));
    ASSERT_TRUE(again.ok()) << again.status.Describe();
    EXPECT_EQ(again.value, first.value + 1);
  }
}

// A read of the area that fails while a message is numbered (the
// directory's read broken off, a file that cannot be read) may refuse the
// message, but never files it below a message already there, where
// readers that passed that number would never see it.
TEST_P(Numbering, AReadThatFailsNeverNumbersAMessageBelowOneAlreadyThere) {
  using test_common::FsCall;
  const std::pair<const char*, FsCall> kReads[] = {{"opening a directory", FsCall::kOpenDir},
                                                   {"reading a directory", FsCall::kReadDir},
                                                   {"reading a file", FsCall::kRead}};
  NumberingFileSystems kinds;
  for (const SweptFileSystem& kind : kinds.All()) {
    SCOPED_TRACE(kind.name);
    int refused = 0;
    for (const auto& [what, call] : kReads) {
      SCOPED_TRACE(std::string("each call ") + what + " fails");
      ScratchArea area(type(), MemoryBase());
      auto base = OpenArea(area.where);
      ASSERT_TRUE(base);
      auto first = base->Post(Own("first"));
      ASSERT_TRUE(first.ok()) << first.status.Describe();
      // Another writer's message above a gap: the one to miss.
      std::int32_t highest = first.value + 7;
      type().copyAs(area.where, first.value, highest);
      std::vector<std::int32_t> there = {first.value, highest};
      auto batch = base->NewBatch();
      auto staged = batch->Stage(Own("published"));
      ASSERT_TRUE(staged.ok()) << staged.status.Describe();

      support::Result<std::int32_t> posted, published;
      {
        test_common::FaultyFileSystem faulty(*kind.files);
        faulty.FailAt(1, EIO, call, /*sticky=*/true);
        posted = base->Post(Own("posted"));
        published = batch->Publish(staged.value);
      }
      for (const auto* r : {&posted, &published}) {
        if (!r->ok()) {
          ++refused;
          continue;
        }
        EXPECT_EQ(r->value, highest + 1) << "numbered below a message already there";
        highest = r->value;
        there.push_back(highest);
      }
      EXPECT_EQ(NumbersOf(*base), there);
    }
    EXPECT_GT(refused, 0) << "no failed read reached the numbering";
  }
}

INSTANTIATE_TEST_SUITE_P(Conformance, Numbering, ::testing::ValuesIn(AreaTypes()), AreaTypeName);

}  // namespace
}  // namespace conformance
