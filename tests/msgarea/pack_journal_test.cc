// The pack journal: a plan comes back as written in either phase; one cut
// short or altered is none, and so is one whose entries reach past the
// area's message files or the 16-bit numbers, whoever sealed it. And in an
// area: only a whole journal of this version is finished; any other stops
// the pack with nothing changed.

#include "storedmsg/pack_journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "area_fixture.h"
#include "storedmsg/area_directory.h"
#include "storedmsg/area_pack.h"
#include "storedmsg/pack_plan.h"
#include "storedmsg/stored_msg_area.h"
#include "support/fnv_hash.h"
#include "support/hex_text.h"

namespace msgarea_test {
namespace {

using storedmsg::PackEntry;
using storedmsg::PackPhase;
using storedmsg::PackPlan;

// Builds an entry with a header and all other flags off; callers switch on what they need. The
// name check is an EXPECT because ASSERT cannot be used in a function that returns a value.
PackEntry Entry(const std::string& name, std::int32_t oldNumber, std::int32_t newNumber,
                std::uint16_t replyTo = 0, std::uint16_t nextReply = 0) {
  PackEntry e;
  e.oldNumber = oldNumber;
  EXPECT_TRUE(e.SetName(name)) << name;
  e.newNumber = newNumber;
  // Derived from the old number, so entries of different numbers differ here too: old number 3
  // gives 1003. The two spellings of number 3 share it.
  e.inode = 1000 + static_cast<std::uint64_t>(oldNumber);
  e.replyTo = replyTo;
  e.nextReply = nextReply;
  e.hasHeader = true;
  return e;
}

/// The mark in 1.msg, a second spelling, a spelling of mixed case, a
/// number past the 16-bit ones, a file gone, and last-read bytes.
PackPlan SamplePlan() {
  PackPlan plan;
  PackEntry mark = Entry("1.msg", 1, 1, 13);
  mark.fixed = mark.numberFile = true;
  PackEntry first = Entry("3.MSG", 3, 2, 0, 9);
  first.numberFile = true;
  // Same old number as the entry before, but a file of its own with its own new number. Entries
  // therefore cannot be told apart by old number alone.
  PackEntry second = Entry("3.msg", 3, 3);
  second.readOnly = true;
  // New number 0 stands for a file that is gone. The links and the inode sit at the top of their
  // 16-bit and 64-bit ranges, so a narrower type anywhere on the way to the journal and back would
  // show.
  PackEntry gone = Entry("9.msg", 9, 0, 65535, 65535);
  gone.inode = UINT64_MAX;
  gone.hasHeader = false;
  // The old number 70000 lies above 65535 and is allowed; it is the new number, here 5, that must
  // fit 16 bits.
  plan.entries = {mark, first, second, Entry("7.mSg", 7, 4, 3), gone, Entry("70000.msg", 70000, 5)};
  plan.lastReadFound = true;
  plan.lastRead = {5, 0, 9, 0, 0xff, 0xff};
  return plan;
}

// Compares field by field, naming the entry in each failure. A field added to PackEntry needs a
// line here, or its loss in the journal goes unnoticed.
void ExpectSamePlan(const PackPlan& got, const PackPlan& want) {
  EXPECT_EQ(got.lastReadFound, want.lastReadFound);
  EXPECT_EQ(got.lastRead, want.lastRead);
  // An ASSERT, since the loop indexes both lists by the wanted size. It leaves this function only;
  // the calling test goes on.
  ASSERT_EQ(got.entries.size(), want.entries.size());
  for (std::size_t i = 0; i < want.entries.size(); ++i) {
    const PackEntry &g = got.entries[i], &w = want.entries[i];
    EXPECT_EQ(g.Name(), w.Name());
    EXPECT_EQ(g.oldNumber, w.oldNumber) << w.Name();
    EXPECT_EQ(g.newNumber, w.newNumber) << w.Name();
    EXPECT_EQ(g.inode, w.inode) << w.Name();
    EXPECT_EQ(g.replyTo, w.replyTo) << w.Name();
    EXPECT_EQ(g.nextReply, w.nextReply) << w.Name();
    EXPECT_EQ(g.hasHeader, w.hasHeader) << w.Name();
    EXPECT_EQ(g.numberFile, w.numberFile) << w.Name();
    EXPECT_EQ(g.fixed, w.fixed) << w.Name();
    EXPECT_EQ(g.readOnly, w.readOnly) << w.Name();
  }
}

TEST(PackJournal, APlanComesBackAsWrittenInEitherPhase) {
  PackPlan empty;  // no entries, no last-read file
  for (const PackPlan& plan : {SamplePlan(), empty})
    for (PackPhase phase : {PackPhase::kMoving, PackPhase::kRewriting}) {
      PackPlan back;
      // Starts as kMoving, so in the kRewriting round the check below passes only if decoding
      // really sets the phase.
      PackPhase backPhase = PackPhase::kMoving;
      ASSERT_TRUE(storedmsg::DecodePackJournal(storedmsg::EncodePackJournal(plan, phase), &back, &backPhase));
      EXPECT_EQ(backPhase, phase);
      ExpectSamePlan(back, plan);
    }
}

TEST(PackJournal, OneCutShortOrAlteredIsNone) {
  const std::string text = storedmsg::EncodePackJournal(SamplePlan(), PackPhase::kRewriting);
  PackPlan plan;
  PackPhase phase;
  // Runs from the empty text up to the text without its last byte, so every proper prefix is
  // tried.
  for (std::size_t cut = 0; cut < text.size(); ++cut)
    EXPECT_FALSE(storedmsg::DecodePackJournal(text.substr(0, cut), &plan, &phase)) << "cut at " << cut;
  for (std::size_t at = 0; at < text.size(); ++at) {
    std::string altered = text;
    // Flipping the lowest bit always yields a different byte, so no position is tested with the
    // text unchanged.
    altered[at] ^= 1;
    EXPECT_FALSE(storedmsg::DecodePackJournal(altered, &plan, &phase)) << "byte " << at;
  }
}

/// An entry's record as the journal holds it.
std::string EntryRecord(const std::string& name, long oldNumber, long newNumber, long reply, long next,
                        const std::string& tail = "") {
  // The order is old number, inode, new number, reply, next reply, flags and the name in hex, with
  // single blanks between. The inode 1003 and the flags 1 are fixed because no case here varies
  // them; tail lets a case append a field.
  return std::to_string(oldNumber) + " 1003 " + std::to_string(newNumber) + " " + std::to_string(reply) +
         " " + std::to_string(next) + " 1 " + support::HexText(name) + tail;
}

// Sealed as a pack seals it, so only its contents can refuse it.
TEST(PackJournal, EntriesBeyondTheAreasMessageFilesOrNumbersAreNoJournal) {
  // The cases address these records by position: 0 is the phase, 1 the last-read bytes, 2 the one
  // entry.
  const std::vector<std::string> whole = {"phase 1", "lastread +0500", EntryRecord("3.msg", 3, 2, 0, 0)};
  struct Case {
    const char* what;
    std::size_t replace;  // the record replaced (whole.size(): one added)
    std::string record;
  };
  // Each row spoils one thing in an otherwise good journal. The limits are tested one step outside
  // the range, 65536 and -1 for numbers. The rows with 03 and with capital hex name the same
  // values as the good record, so they show that just one spelling of a value is accepted.
  const Case cases[] = {
      {"a name outside the area", 2, EntryRecord("../3.msg", 3, 2, 0, 0)},
      {"a name in another directory", 2, EntryRecord("sub/3.msg", 3, 2, 0, 0)},
      {"a name that is no message file", 2, EntryRecord("lastread", 0, 2, 0, 0)},
      {"a hidden name", 2, EntryRecord(".3.msg", 3, 2, 0, 0)},
      {"a name of another number", 2, EntryRecord("5.msg", 3, 2, 0, 0)},
      {"a name that only scans as its number", 2, EntryRecord("003.msg", 3, 2, 0, 0)},
      {"a new number past 65535", 2, EntryRecord("3.msg", 3, 65536, 0, 0)},
      {"a negative new number", 2, EntryRecord("3.msg", 3, -1, 0, 0)},
      {"a reply link past 65535", 2, EntryRecord("3.msg", 3, 2, 65536, 0)},
      {"a next-reply link past 65535", 2, EntryRecord("3.msg", 3, 2, 0, 65536)},
      {"a field more", 2, EntryRecord("3.msg", 3, 2, 0, 0, " 0")},
      {"a number spelled otherwise", 2, "03 1003 2 0 0 1 " + support::HexText("3.msg")},
      {"the name in capital hex", 2, "3 1003 2 0 0 1 332E6D7367"},
      {"another phase", 0, "phase 3"},
      {"no phase", 0, "lastread -"},
      {"last-read bytes not hex", 1, "lastread +zz"},
      {"no last-read record", 1, EntryRecord("2.msg", 2, 2, 0, 0)},
  };
  PackPlan plan;
  PackPhase phase;
  // The unspoiled records must decode first; otherwise the refusals below could come from a
  // mistake in the sample itself.
  ASSERT_TRUE(storedmsg::DecodePackJournal(support::EncodeJournal(storedmsg::kPackJournalFormat, whole),
                                           &plan, &phase));
  for (const Case& c : cases) {
    // A fresh copy for each case, so one case's damage does not carry over to the next.
    std::vector<std::string> records = whole;
    if (c.replace < records.size()) records[c.replace] = c.record;
    else records.push_back(c.record);
    EXPECT_FALSE(storedmsg::DecodePackJournal(support::EncodeJournal(storedmsg::kPackJournalFormat, records),
                                              &plan, &phase))
        << c.what;
  }
}

// The subject is repeated in the text, so each file's bytes tell which message it holds, wherever
// a pack has moved it. The word at 184 is the reply link that a pack must renumber.
std::string Message(const std::string& subject, std::uint16_t replyTo) {
  RawMessage m;
  m.Field(72, subject).Word(184, replyTo).Text("text of " + subject + "\r");
  const Bytes b = m.Terminated();
  return std::string(b.begin(), b.end());
}

/// The journal as version 1 wrote it: a header line, one checksum at the end.
std::string Version1Journal(const PackPlan& plan) {
  std::string text = "msgarea-pack1 1 " + std::to_string(plan.entries.size()) + "\nlastread -\n";
  for (const PackEntry& e : plan.entries) {
    char line[128];
    // The four flags are packed into one number: an entry with a header that is a number file and
    // fixed gives 1 + 2 + 4 = 7.
    const unsigned flags = (e.hasHeader ? 1u : 0u) | (e.numberFile ? 2u : 0u) | (e.fixed ? 4u : 0u) |
                           (e.readOnly ? 8u : 0u);
    // The buffer holds the numbers only, at most some 60 characters with their blanks. The name
    // has no such bound here and is appended as a string. PRIu64 keeps the format right for the
    // 64-bit inode on every platform.
    std::snprintf(line, sizeof line, "%d %" PRIu64 " %d %u %u %u ", e.oldNumber, e.inode, e.newNumber,
                  e.replyTo, e.nextReply, flags);
    text += line + support::HexText(e.Name()) + "\n";
  }
  char end[32];
  // The checksum covers the header line and all records but not its own line. It is padded to 16
  // hex digits, so the end line has a fixed length.
  std::snprintf(end, sizeof end, "end %016" PRIx64 "\n", support::Fnv1a(text.data(), text.size()));
  return text + end;
}

// What is found under the journal's name. LeftName uses these values as indexes into its table, so
// both lists must keep the same order.
enum class Left { kWhole, kCutShort, kCutTo100, kAltered, kVersion1, kDirectory, kFifo, kLink };

/// Every entry of a directory with its bytes, or its kind.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  // A link is tested for first because is_regular_file follows links. Other kinds are recorded
  // without being opened, since opening a FIFO for reading would block with no writer there.
  std::map<std::string, std::string> all;
  for (const auto& e : fs::directory_iterator(dir))
    all[e.path().filename().string()] =
        e.is_symlink() ? "-> " + fs::read_symlink(e.path()).string()
        : e.is_regular_file() ? test_common::ReadFileText(e.path()) : "<no file>";
  return all;
}

class PackJournalLeft : public ::testing::TestWithParam<Left> {};

// A pack killed at its fourth rename, its journal as it was left or not:
// the whole one is finished, links and pointers following the messages.
// Any other stops the pack, a dry run too, with nothing changed: planned
// afresh from the half-moved files, the links to the moved messages would
// go to others.
TEST_P(PackJournalLeft, OnlyAWholeOneIsFinishedAnyOtherStopsThePack) {
  ScratchDir area;
  WriteFile(area.path() / "3.msg", Message("three", 0));
  // Messages 5, 7, 9 and 11 each reply to the one before, and 3 starts the chain. Packing gives 3,
  // 5, 7, 9, 11 the numbers 2, 3, 4, 5, 6.
  for (int n = 5; n <= 11; n += 2)
    WriteFile(area.path() / (std::to_string(n) + ".msg"), Message(std::to_string(n), n - 2));
  // Two 16-bit numbers, low byte first: 9 and 5. After the pack they must read 5 and 3.
  WriteFile(area.path() / "lastread", std::string("\x09\x00\x05\x00", 4));
  const std::string path = storedmsg::StoredAreaPath(support::Text(area.str())).str();
  {
    // The inner block ends this object's life before PackArea works on the same path.
    storedmsg::AreaDirectory dir;
    ASSERT_TRUE(dir.Open(path).ok());
    PackPlan plan;
    // The plan has to be made before the renames below, as it must describe the area as it stood
    // when the pack began.
    ASSERT_TRUE(storedmsg::PlanPack(dir, &plan).ok());
    std::string text = storedmsg::EncodePackJournal(plan, PackPhase::kMoving);
    const fs::path journal = area.path() / storedmsg::kPackJournalName;
    switch (GetParam()) {
      case Left::kCutShort: text.pop_back(); break;
      case Left::kCutTo100: text.resize(100); break;
      case Left::kAltered: text[text.size() / 2] ^= 1; break;
      case Left::kVersion1: text = Version1Journal(plan); break;
      // The whole journal is written as it is; for the directory, the FIFO and the link the text
      // is not used at all.
      default: break;
    }
    if (GetParam() == Left::kDirectory) fs::create_directory(journal);
    else if (GetParam() == Left::kFifo) ASSERT_EQ(::mkfifo(journal.c_str(), 0600), 0);
    else if (GetParam() == Left::kLink) fs::create_symlink("elsewhere", journal);
    else WriteFile(journal, text);
    // Three moves made: 3 -> 2, 5 -> 3, 7 -> 4.
    for (const auto& [from, to] : {std::pair{"3.msg", "2.msg"}, {"5.msg", "3.msg"}, {"7.msg", "4.msg"}})
      fs::rename(area.path() / from, area.path() / to);
  }
  // Taken after the three moves: a refused pack must leave the half-moved state exactly as it is,
  // not restore the old one.
  const auto before = Snapshot(area.path());
  // The dry run has to come first. The real run finishes the journal, after which there would be
  // nothing pending to report.
  for (bool dryRun : {true, false}) {
    storedmsg::PackReport report;
    const support::ResultCode rc = storedmsg::PackArea(path, dryRun, &report);
    if (GetParam() == Left::kWhole) {
      EXPECT_EQ(rc, 0) << report.failedStep;
      EXPECT_EQ(report.pending, dryRun);
      EXPECT_EQ(report.resumed, !dryRun);
      continue;
    }
    EXPECT_EQ(rc, support::kGeneralFailure) << dryRun;
    EXPECT_TRUE(report.journalUntrusted);
    EXPECT_FALSE(report.unfinished);
    EXPECT_EQ(Snapshot(area.path()), before) << "nothing changes";
  }
  if (GetParam() != Left::kWhole) return;
  // The journal's name is missing from the list, so a finished pack has removed it.
  EXPECT_EQ(Entries(area.path()),
            (std::vector<std::string>{"2.msg", "3.msg", "4.msg", "5.msg", "6.msg", "lastread"}));
  EXPECT_EQ(test_common::ReadFileText(area.path() / "2.msg"), Message("three", 0));
  // New number n came from old number 2n - 1, and its link must point to n - 1. So 3.msg holds
  // message 5, whose link to 3 has become a link to 2.
  for (int n = 3; n <= 6; ++n)
    EXPECT_EQ(test_common::ReadFileText(area.path() / (std::to_string(n) + ".msg")),
              Message(std::to_string(2 * n - 1), static_cast<std::uint16_t>(n - 1)));
  EXPECT_EQ(test_common::ReadFileText(area.path() / "lastread"), std::string("\x05\x00\x03\x00", 4));
}

// GoogleTest builds test names from these, so they must be unique and made of letters and digits,
// without blanks or dashes.
std::string LeftName(const ::testing::TestParamInfo<Left>& info) {
  static const char* const kNames[] = {"Whole",    "CutShort",  "CutTo100", "Altered",
                                       "Version1", "Directory", "Fifo",     "Link"};
  return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Journals, PackJournalLeft,
                         ::testing::Values(Left::kWhole, Left::kCutShort, Left::kCutTo100, Left::kAltered,
                                           Left::kVersion1, Left::kDirectory, Left::kFifo, Left::kLink),
                         LeftName);

}  // namespace
}  // namespace msgarea_test
