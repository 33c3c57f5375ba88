// The journal text every journal file uses: what is written comes back;
// a cut or a flipped bit drops exactly the lines it touches (the text's
// tag line: all of it), and a sealed journal is taken only whole.

#include "support/journal_text.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using support::DecodeJournal;
using support::EncodeJournal;
using support::JournalContents;
using support::JournalFormat;

constexpr JournalFormat kLines{"test-lines", 1, false};
constexpr JournalFormat kWhole{"test-whole", 4, true};
const std::vector<std::string> kRecords = {"first record", "", "a b  c ", "\x01\xff\t%s end 3"};

/// Where each line of `text` starts and ends (one past its newline).
struct Span {
  std::size_t begin, end;
};
std::vector<Span> Lines(const std::string& text) {
  std::vector<Span> out;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at) + 1;
    out.push_back({at, end});
    at = end;
  }
  return out;
}

/// The records of kRecords whose lines (1 up: 0 is the tag) are not in `lost`.
std::vector<std::string> RecordsBut(const std::set<std::size_t>& lost) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < kRecords.size(); ++i)
    if (!lost.count(i + 1)) out.push_back(kRecords[i]);
  return out;
}

void ExpectContents(const JournalContents& got, bool tagged, bool whole,
                    const std::vector<std::string>& records, const std::string& what) {
  EXPECT_EQ(got.tagged, tagged) << what;
  EXPECT_EQ(got.whole, whole) << what;
  EXPECT_EQ(got.records, records) << what;
}

TEST(JournalText, WhatIsWrittenComesBack) {
  const std::vector<std::vector<std::string>> sets = {{}, {"one"}, kRecords};
  for (const JournalFormat& f : {kLines, kWhole})
    for (const auto& records : sets)
      ExpectContents(DecodeJournal(EncodeJournal(f, records), f), true, true, records,
                     std::string(f.kind) + " of " + std::to_string(records.size()));
  for (const std::string& r : kRecords) {
    std::string back;
    const std::string line = support::JournalLine(r);
    ASSERT_EQ(line.back(), '\n');
    EXPECT_TRUE(support::JournalLineRecord(line.substr(0, line.size() - 1), &back));
    EXPECT_EQ(back, r);
  }
}

// A crash that cuts the file anywhere keeps the lines written whole
// before the cut; a sealed journal cut anywhere is none.
TEST(JournalText, ACutDropsTheLineItFallsIn) {
  for (const JournalFormat& f : {kLines, kWhole}) {
    const std::string text = EncodeJournal(f, kRecords);
    const std::vector<Span> lines = Lines(text);
    for (std::size_t cut = 0; cut < text.size(); ++cut) {
      const bool tagged = cut >= lines[0].end;
      std::set<std::size_t> lost;
      bool boundary = false;
      for (std::size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].end > cut) lost.insert(i);
        boundary = boundary || lines[i].end == cut;
      }
      const std::string what = std::string(f.kind) + " cut at " + std::to_string(cut);
      const JournalContents got = DecodeJournal(text.substr(0, cut), f);
      if (f.sealed) ExpectContents(got, tagged, false, {}, what);
      else
        ExpectContents(got, tagged, tagged && (boundary || cut == lines[0].end),
                       tagged ? RecordsBut(lost) : std::vector<std::string>{}, what);
    }
  }
}

// Any bit flipped drops its own line, and the next one as well when it
// was the newline between them (they run together); a flip in the tag
// line makes the text none of this format. A sealed journal with any
// flipped bit is none.
TEST(JournalText, AFlippedBitDropsTheLinesItTouches) {
  for (const JournalFormat& f : {kLines, kWhole}) {
    const std::string text = EncodeJournal(f, kRecords);
    const std::vector<Span> lines = Lines(text);
    for (std::size_t i = 0; i < lines.size(); ++i)
      for (std::size_t at = lines[i].begin; at < lines[i].end; ++at)
        for (int bit = 0; bit < 8; ++bit) {
          std::string flipped = text;
          flipped[at] = static_cast<char>(flipped[at] ^ (1 << bit));
          std::set<std::size_t> lost = {i};
          if (at + 1 == lines[i].end) lost.insert(i + 1);
          const bool tagged = i != 0;
          const std::string what =
              std::string(f.kind) + " byte " + std::to_string(at) + " bit " + std::to_string(bit);
          ExpectContents(DecodeJournal(flipped, f), tagged, false,
                         tagged && !f.sealed ? RecordsBut(lost) : std::vector<std::string>{}, what);
        }
  }
}

TEST(JournalText, ASealedJournalIsTakenOnlyWhole) {
  const std::string text = EncodeJournal(kWhole, kRecords);
  const std::vector<Span> lines = Lines(text);
  auto line = [&](std::size_t i) { return text.substr(lines[i].begin, lines[i].end - lines[i].begin); };
  const std::size_t seal = lines.size() - 1;
  const std::string beforeSeal = text.substr(0, lines[seal].begin);
  struct Case {
    const char* what;
    std::string text;
    bool tagged;
  };
  const Case cases[] = {
      {"its seal missing", beforeSeal, true},
      {"a line after its seal", text + support::JournalLine("extra"), true},
      {"a record added before its seal", beforeSeal + support::JournalLine("extra") + line(seal), true},
      {"a record removed", line(0) + line(1) + line(3) + line(4) + line(seal), true},
      {"two records swapped", line(0) + line(2) + line(1) + line(3) + line(4) + line(seal), true},
      {"a record twice", line(0) + line(1) + line(1) + line(2) + line(3) + line(4) + line(seal), true},
      {"written twice", text + text, true},
      {"its tag missing", text.substr(lines[1].begin), false},
      {"another version", EncodeJournal({kWhole.kind, kWhole.version + 1, true}, kRecords), false},
      {"no seal at all", EncodeJournal({kWhole.kind, kWhole.version, false}, kRecords), true},
      {"empty", "", false},
  };
  for (const Case& c : cases) ExpectContents(DecodeJournal(c.text, kWhole), c.tagged, false, {}, c.what);
}

}  // namespace
