// Compare-first changes: Erase, Rewrite and SetAttributes, given the
// fingerprint of the message as read, change it while it is that message;
// after another writer replaced it (erased it and wrote another under its
// number, or rewrote it), given a fingerprint that is none or another
// message's, or on a message the format keeps read-only, each refuses and
// changes nothing.

#include <string>
#include <vector>

#include "area_test.h"
#include "child.h"
#include "support/result_code.h"

namespace conformance {
namespace {

using msgbase::Fingerprint;
using support::Status;

/// The message a test changes, and another of the same size.
Message Original() { return SampleMessage("original", {"the text as it was"}); }
Message Spare() { return SampleMessage("a spare!", {"the text, another."}); }
Message Rewritten(std::int32_t n) {
  Message m = SampleMessage("rewritten", {"the text as it is now"});
  m.number = n;
  return m;
}
constexpr std::uint32_t kNewAttributes = msgbase::kSent | msgbase::kReceived;

struct Change {
  const char* name;
  Status (*apply)(MessageBase& base, std::int32_t n, const Fingerprint& read);
  /// Checks what a successful change left.
  void (*expectDone)(const AreaType& type, MessageBase& base, std::int32_t n);
};

const Change kChanges[] = {
    {"Erase", [](MessageBase& b, std::int32_t n, const Fingerprint& f) { return b.Erase(n, f); },
     [](const AreaType&, MessageBase& b, std::int32_t n) {
       auto read = b.Read(n, {kWidth});
       EXPECT_EQ(read.status.code(), support::kMessageMissing) << read.status.Describe();
       EXPECT_TRUE(NumbersOf(b).size() == 1);
     }},
    {"Rewrite", [](MessageBase& b, std::int32_t n, const Fingerprint& f) { return b.Rewrite(Rewritten(n), f); },
     [](const AreaType& t, MessageBase& b, std::int32_t n) { ExpectReadsAs(t, ReadOrFail(b, n), Rewritten(n)); }},
    {"SetAttributes",
     [](MessageBase& b, std::int32_t n, const Fingerprint& f) { return b.SetAttributes(n, kNewAttributes, f); },
     [](const AreaType& t, MessageBase& b, std::int32_t n) {
       Message expected = Original();
       expected.attributes = kNewAttributes;
       ExpectReadsAs(t, ReadOrFail(b, n), expected);
     }},
};

/// An area holding the spare and then the original message.
struct TwoMessages {
  explicit TwoMessages(const AreaType& type) : area(type), base(OpenArea(area.where)) {
    if (!base) return;
    spare = base->Post(Spare()).value;
    original = base->Post(Original()).value;
  }
  ScratchArea area;
  std::unique_ptr<MessageBase> base;
  std::int32_t spare = 0;
  std::int32_t original = 0;
};

class CompareFirst : public AreaTest {};

TEST_P(CompareFirst, WithTheFingerprintReadEachChangeIsMade) {
  for (const Change& c : kChanges) {
    SCOPED_TRACE(c.name);
    TwoMessages two(type());
    ASSERT_TRUE(two.base && two.original != 0);
    const Status s = c.apply(*two.base, two.original, ReadOrFail(*two.base, two.original).fingerprint);
    ASSERT_TRUE(s.ok()) << s.Describe();
    c.expectDone(type(), *two.base, two.original);
    ExpectReadsAs(type(), ReadOrFail(*two.base, two.spare), Spare());
  }
}

/// What happened to the message between its read and the change.
struct Meanwhile {
  const char* name;
  /// Does it; the fingerprint the change is given.
  Fingerprint (*happen)(const AreaType& type, TwoMessages& two, const Fingerprint& read);
  /// The change is refused as "no longer the message read" (else as a
  /// failure: the format keeps the message).
  bool changed;
};

/// Another writer, in a process of its own, does `work` on its own base.
void OtherWriter(const msgbase::AreaSpec& where, bool (*work)(MessageBase&, std::int32_t), std::int32_t n) {
  ASSERT_EQ(InChild([&] {
              auto base = msgbase::OpenMessageBase(where);
              return base.ok() && work(*base.value, n) ? 0 : 1;
            }),
            0);
}

const Meanwhile kMeanwhile[] = {
    {"erased, and another message written under its number",
     [](const AreaType& t, TwoMessages& two, const Fingerprint& read) {
       OtherWriter(two.area.where, [](MessageBase& b, std::int32_t n) {
         auto m = b.Read(n, {});
         return m.ok() && b.Erase(n, m.value.fingerprint).ok();
       }, two.original);
       t.copyAs(two.area.where, two.spare, two.original);
       return read;
     },
     true},
    {"rewritten by another writer",
     [](const AreaType&, TwoMessages& two, const Fingerprint& read) {
       OtherWriter(two.area.where, [](MessageBase& b, std::int32_t n) {
         auto m = b.Read(n, {});
         return m.ok() && b.Rewrite(Rewritten(n), m.value.fingerprint).ok();
       }, two.original);
       return read;
     },
     true},
    {"no fingerprint", [](const AreaType&, TwoMessages&, const Fingerprint&) { return Fingerprint{}; }, true},
    {"a garbage fingerprint",
     [](const AreaType&, TwoMessages&, const Fingerprint&) { return Fingerprint{"\x01garbage 7 7 7"}; }, true},
    {"another message's fingerprint",
     [](const AreaType&, TwoMessages& two, const Fingerprint&) {
       return ReadOrFail(*two.base, two.spare).fingerprint;
     },
     true},
    {"made read-only, then read",
     [](const AreaType& t, TwoMessages& two, const Fingerprint&) {
       t.makeReadOnly(two.area.where, two.original);
       const Message read = ReadOrFail(*two.base, two.original);
       EXPECT_TRUE(read.readOnly);
       return read.fingerprint;
     },
     false},
};

TEST_P(CompareFirst, OtherwiseEachChangeIsRefusedAndChangesNothing) {
  for (const Meanwhile& w : kMeanwhile) {
    for (const Change& c : kChanges) {
      SCOPED_TRACE(std::string(c.name) + " after " + w.name);
      TwoMessages two(type());
      ASSERT_TRUE(two.base && two.original != 0);
      const Fingerprint given = w.happen(type(), two, ReadOrFail(*two.base, two.original).fingerprint);
      if (HasFatalFailure()) return;
      const std::string before = Described(ReadOrFail(*two.base, two.original));
      const Status s = c.apply(*two.base, two.original, given);
      EXPECT_FALSE(s.ok());
      EXPECT_EQ(s.changed(), w.changed) << s.Describe();
      EXPECT_EQ(Described(ReadOrFail(*two.base, two.original)), before);
      ExpectReadsAs(type(), ReadOrFail(*two.base, two.spare), Spare());
      EXPECT_EQ(NumbersOf(*two.base), (std::vector<std::int32_t>{two.spare, two.original}));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Conformance, CompareFirst, ::testing::ValuesIn(AreaTypes()), AreaTypeName);

}  // namespace
}  // namespace conformance
