// Writing: the bytes of a written file, numbering, and that a new message
// never replaces a file.

#include <optional>
#include <set>
#include <string>
#include <thread>

#include "area_fixture.h"
#include "storedmsg/msg_header.h"
#include "storedmsg/stored_msg_area.h"
#include "common/faulty_file_system.h"
#include "common/forwarding_file_system.h"

namespace msgarea_test {
namespace {

using support::NetAddress;
using support::Text;

// Gives the second stamp in the byte-for-byte test. The date half is 27<<9 | 3<<5 | 5 = 0x3665,
// with the year counted from 1980, and the time half is 14<<11 | 7<<5 | 4 = 0x70E4. Seconds are
// kept in steps of two, so 9 is stored as 4.
const platform::LocalTime kMarch5th2007{2007, 3, 5, 14, 7, 9, 0};

TEST(WriteMessage, FileHoldsHeaderStampsTextAndFinalZeroByteForByte) {
  ScratchDir dir;
  // The stamp at offset 180 is the moment of writing, so the byte comparison can hold only with
  // the clock fixed.
  FixedClock clock(kMarch5th2007);
  AreaPtr area = OpenArea(dir.str());
  area->StartNewMessage();
  area->SetFromName("Lexigrid Door");
  area->SetToName("Ann Smith");
  area->SetSubject("It's your turn...");
  area->SetPrivate(true);
  // The seconds given here survive only in the text field at 144. The stamp at 176 has the same
  // bytes as the "23:59" case of the next test.
  area->SetDateText("12-31-99");
  area->SetTimeText("23:59:58");
  area->SetLocal(true);
  area->SetCost(7);
  area->SetReplyTo(3);
  area->SetNextReply(9);
  area->SetDestAddress(NetAddress{2, 250, 12, 0});
  area->SetOrigAddress(NetAddress{1, 105, 6, 3});
  area->AddTextLine("Line one");
  area->AddTextLine("Line two");
  ASSERT_EQ(area->WriteMessage(), 0);
  EXPECT_EQ(area->MessageNumber(), 2);

  RawMessage want;
  want.Field(0, "Lexigrid Door").Field(36, "Ann Smith").Field(72, "It's your turn...");
  want.Field(144, "31 Dec 99  23:59:58");
  // The header has words for node and net alone: 12 and 250 of the destination, 6 and 105 of the
  // origin, and the cost 7 at 170. Zones and points have to travel in the text.
  want.Word(166, 12).Word(168, 6).Word(170, 7).Word(172, 105).Word(174, 250);
  // Both stamps most significant byte first: the texts' moment, then now.
  want.Field(176, "\x27\x9F\xBF\x60").Field(180, "\x36\x65\x70\xE4");
  // 0x0101 is the private and the local flag together; the words around it are the reply links 3
  // and 9.
  want.Word(184, 3).Word(186, 0x0101).Word(188, 9);
  // Zones and the origin's point 3 go into control lines ahead of the first text line; the
  // destination's point is 0 and gets no line. The literal is split after \x01 because F is a hex
  // digit and would be read as part of the escape.
  want.Text("\x01" "FMPT 3\r\x01INTL 2:250/12 1:105/6.3\rLine one\rLine two\r");
  EXPECT_EQ(ReadFile(dir / "2.msg"), want.Terminated());
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"2.msg"});
}

// The date is month-day-year with a two-digit year: "01-15-05" gives 25<<9 | 1<<5 | 15 = 0x322F,
// and midnight gives 0x0000. Empty or unreadable texts do not fail the write; they give a fixed
// stamp with month and day 0.
TEST(WriteMessage, StampOfTheDateAndTimeTexts) {
  struct Case {
    const char* date;
    const char* time;
    const char* bytes;  // image 176..179
  } cases[] = {
      {"12-31-99", "23:59", "\x27\x9F\xBF\x60"},  // 1999
      {"01-15-05", "00:00", "\x32\x2F\x00\x00"},  // 2005
      {"", "", "\x28\x00\x00\x00"},               // year 2000, all else 0
      {"ab-cd-ef", "gh:ij", "\x28\x00\x00\x00"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    FixedClock clock(kMarch5th2007);
    AreaPtr area = OpenArea(dir.str());
    area->StartNewMessage();
    area->SetDateText(c.date);
    area->SetTimeText(c.time);
    ASSERT_EQ(area->WriteMessage(), 0);
    Bytes file = ReadFile(dir / "2.msg");
    ASSERT_GE(file.size(), 180u);
    // The explicit length 4 matters: some expected stamps contain zero bytes, at which a plain C
    // string would end.
    EXPECT_EQ(std::string(file.begin() + 176, file.begin() + 180), std::string(c.bytes, 4)) << c.date;
  }
}

// The header takes 190 bytes, so an empty message is 190 + 1 = 191 bytes long.
TEST(WriteMessage, LengthIsTextPositionPlusTheZeroByte) {
  ScratchDir dir;
  AreaPtr area = OpenArea(dir.str());
  area->StartNewMessage();
  ASSERT_EQ(area->WriteMessage(), 0);
  EXPECT_EQ(fs::file_size(dir / "2.msg"), 191u);

  area->StartNewMessage();
  // One character for each image byte after the header. The text then runs up to index 33000 and
  // the closing zero is byte 33002 of the file.
  for (int i = 190; i < storedmsg::kImageSize; ++i) area->AddChar('x');
  ASSERT_EQ(area->WriteMessage(), 0);
  Bytes full = ReadFile(dir / "3.msg");
  ASSERT_EQ(full.size(), 33002u);
  EXPECT_EQ(full.back(), 0);
  EXPECT_EQ(full[33000], 'x');

  // A literal 0 ends the file even when the byte at the position is not 0.
  area->StartNewMessage();
  area->AddText("abcdef");
  // 193 is 190 + 3, so the text is cut after "abc" although 'd' stands at the position. The file
  // is 193 + 1 = 194 bytes.
  area->SetTextPosition(193);
  ASSERT_EQ(area->WriteMessage(), 0);
  Bytes cut = ReadFile(dir / "4.msg");
  ASSERT_EQ(cut.size(), 194u);
  EXPECT_EQ(std::string(cut.begin() + 190, cut.end()), std::string("abc\0", 4));
}

// Writing does not use up the message in memory, so no second StartNewMessage is needed. The empty
// area counts as highest 1, hence the numbers 2 and 3.
TEST(WriteMessage, ASecondWriteStoresTheSameMessageUnderTheNextNumber) {
  ScratchDir dir;
  AreaPtr area = OpenArea(dir.str());
  area->StartNewMessage();
  area->AddTextLine("again");
  ASSERT_EQ(area->WriteMessage(), 0);
  ASSERT_EQ(area->WriteMessage(), 0);
  EXPECT_EQ(area->MessageNumber(), 3);
  EXPECT_EQ(ReadFile(dir / "2.msg"), ReadFile(dir / "3.msg"));
}

// No text is added or read between load and write, so the length must cover the loaded text as it
// stands: 190 + 8 + 1 = 199 bytes.
TEST(WriteMessage, ALoadedMessageIsWrittenWholeAsANewOne) {
  ScratchDir dir;
  RawMessage m;
  m.Field(36, "Copied").Text("one\rtwo\r");
  WriteFile(dir / "2.MSG", m.Terminated());
  AreaPtr area = OpenArea(dir.str());
  area->SetMessageNumber(2);
  area->ReadMessage();
  ASSERT_EQ(area->WriteMessage(), 0);
  ASSERT_EQ(area->MessageNumber(), 3);
  Bytes copy = ReadFile(dir / "3.msg");
  ASSERT_EQ(copy.size(), m.Terminated().size()) << "header, every text byte and the final 0";
  EXPECT_EQ(std::string(copy.begin() + 190, copy.end()), std::string("one\rtwo\r\0", 9));
}

// `highest` is what the numbering must report for `files`, and the next write must use `highest` +
// 1. It is never below 1, so the first message of an empty area is 2.
struct NumberingCase {
  const char* name;
  std::vector<std::string> files;
  std::int32_t highest;
};

TEST(Numbering, NextNumberIsOneAboveTheHighestValidName) {
  const NumberingCase cases[] = {
      {"empty area", {}, 1},
      {"1, 7 and 12A", {"1.MSG", "7.MSG", "12A.MSG"}, 7},
      {"only 0", {"0.MSG"}, 1},
      {"names in any case", {"3.msg", "40.Msg", "5.MSG"}, 40},
      {"leading zeros", {"007.MSG"}, 7},
      {"beyond 16 bits ignored", {"99999.MSG", "6.MSG"}, 6},
      {"only beyond 16 bits", {"65536.MSG"}, 1},
      {"negative ignored", {"-5.MSG", "4.msg"}, 4},
      {"not messages", {"LastRead", "README.MSG", " 9.MSG", "9 .MSG", "9.MSG.bak", "9.txt", "9"}, 1},
      {"base name ends at the first dot", {"1.2.MSG"}, 1},
      {"hidden ignored", {".9.MSG"}, 1},
      {"hex base names count as numbers", {"$1F.MSG"}, 31},
  };
  // Each case with the view answering and with the directory's own scan: on
  // a file system without change notification the view declines.
  for (const bool watched : {true, false}) {
    SCOPED_TRACE(watched ? "with the view" : "with the scan");
    for (const auto& c : cases) {
      ScratchDir dir;
      for (const auto& f : c.files) WriteFile(dir / f, std::string("x"));
      test_common::UnwatchedFileSystem unwatched;
      // Declared after `unwatched` and before the area, so on leaving the scope the area goes
      // first, then the installation, then the file system it refers to.
      std::optional<test_common::InstalledFileSystem> scanOnly;
      if (!watched) scanOnly.emplace(unwatched);
      AreaPtr area = OpenArea(dir.str());
      EXPECT_EQ(area->HighestMessageNumber(), c.highest) << c.name;
      area->StartNewMessage();
      ASSERT_EQ(area->WriteMessage(), 0) << c.name;
      EXPECT_EQ(area->MessageNumber(), c.highest + 1) << c.name;
      EXPECT_TRUE(fs::exists(dir / (std::to_string(c.highest + 1) + ".msg"))) << c.name;
    }
  }
}

// The two names that must not count carry higher numbers, 50 and 60, than the valid 8, so counting
// either one by mistake would change the result.
TEST(Numbering, DirectoriesAndLinksAsNames) {
  ScratchDir dir;
  fs::create_directory(dir / "50.MSG");  // a directory is no message
  WriteFile(dir / "real", std::string("x"));
  fs::create_symlink(dir / "real", dir / "8.MSG");      // a link to a file counts
  fs::create_symlink(dir / "nowhere", dir / "60.MSG");  // a dangling one does not
  AreaPtr area = OpenArea(dir.str());
  EXPECT_EQ(area->HighestMessageNumber(), 8);
}

// A missing directory reads as an empty area with highest 1. The write then fails without creating
// the directory, yet the message number stays at the 2 it tried.
TEST(Numbering, MissingDirectoryGives103AndTheNumberThatWasToBeUsed) {
  ScratchDir dir;
  AreaPtr area = OpenArea((dir / "no" / "such").string());
  EXPECT_EQ(area->HighestMessageNumber(), 1);
  area->StartNewMessage();
  EXPECT_EQ(area->WriteMessage(), 103);
  EXPECT_EQ(area->MessageNumber(), 2);
  EXPECT_FALSE(fs::exists(dir / "no"));
}

// 65535 + 1 does not fit 16 bits, so the write is refused and 65536 is left as the number. Number
// 3 is free, but gaps below the highest are not filled.
TEST(Numbering, FullAreaNeitherWrapsNorReplaces) {
  ScratchDir dir;
  WriteFile(dir / "65535.MSG", std::string("keep me"));
  WriteFile(dir / "2.MSG", std::string("and me"));
  AreaPtr area = OpenArea(dir.str());
  area->StartNewMessage();
  area->AddTextLine("lost cause");
  EXPECT_EQ(area->WriteMessage(), storedmsg::kAreaFull);
  EXPECT_NE(storedmsg::kAreaFull, 0);
  EXPECT_EQ(area->MessageNumber(), 65536);
  EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"2.MSG", "65535.MSG"}));
  EXPECT_EQ(ReadFile(dir / "65535.MSG"), Bytes({'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
}

// A derived area whose numbering lags behind the directory, the way a
// second writer's scan does when another one has just written: the taken
// names must be stepped over, never replaced.
class StaleNumbering : public storedmsg::StoredMsgArea {
 public:
  using StoredMsgArea::StoredMsgArea;
  // The write tries the number after this one first: with 1 it begins at 2, whatever the directory
  // holds.
  std::int32_t HighestMessageNumber() override { return stale; }
  std::int32_t stale = 1;
};

// From the stale 1 the write finds 2, 3 and 4 taken and settles on 5. The existing names differ in
// case from N.msg, so on a case-sensitive file system an exclusive create alone would not notice
// "2.MSG" or "4.mSg".
TEST(Numbering, ATakenNumberIsSkippedNeverReplaced) {
  ScratchDir dir;
  WriteFile(dir / "2.MSG", std::string("first"));
  WriteFile(dir / "3.msg", std::string("second"));
  WriteFile(dir / "4.mSg", std::string("third"));
  // Held by a raw pointer, so the Release at the end has to be reached. That is why the checks
  // here are EXPECT: a failing ASSERT would return before it.
  auto* area = new StaleNumbering(new storedmsg::StoredMsgRecord);
  area->SetAreaPath(Text(dir.str()));
  area->StartNewMessage();
  area->AddTextLine("fourth");
  EXPECT_EQ(area->WriteMessage(), 0);
  EXPECT_EQ(area->MessageNumber(), 5);
  EXPECT_EQ(ReadFile(dir / "4.mSg"), Bytes({'t', 'h', 'i', 'r', 'd'}));
  EXPECT_EQ(ReadFile(dir / "2.MSG"), Bytes({'f', 'i', 'r', 's', 't'}));
  EXPECT_EQ(ReadFile(dir / "3.msg"), Bytes({'s', 'e', 'c', 'o', 'n', 'd'}));

  // The only candidate left is 65535, and it is taken. Stepping past it leaves the valid range, so
  // the result is a full area and not a replaced file.
  area->stale = 65534;
  WriteFile(dir / "65535.msg", std::string("top"));
  EXPECT_EQ(area->WriteMessage(), storedmsg::kAreaFull);
  EXPECT_EQ(ReadFile(dir / "65535.msg"), Bytes({'t', 'o', 'p'}));
  area->Release(true);
}

TEST(Numbering, OneDirectoryReadPerWriteWhateverTheAreaSize) {
  ScratchDir dir;
  for (int n = 2; n < 300; ++n) WriteFile(dir / (std::to_string(n) + ".msg"), std::string("x"));
  AreaPtr area = OpenArea(dir.str());
  area->StartNewMessage();
  // Installed only after the files are made and the area is opened, so the count covers the write
  // alone. With 298 names present, a directory scan for each candidate or name would show at once.
  test_common::FaultyFileSystem counting;  // disarmed: counts only
  ASSERT_EQ(area->WriteMessage(), 0);
  EXPECT_EQ(area->MessageNumber(), 300);
  EXPECT_EQ(counting.Calls(test_common::FsCall::kOpenDir), 1u) << "the numbering scan alone";
}

TEST(Numbering, EightConcurrentWritersLoseNothing) {
  ScratchDir dir;
  constexpr int kWriters = 8;
  constexpr int kEach = 25;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    // Each thread has its own area object; the writers share nothing but the directory and compete
    // there for numbers.
    writers.emplace_back([&dir, w] {
      AreaPtr area = OpenArea(dir.str());
      for (int i = 0; i < kEach; ++i) {
        area->StartNewMessage();
        area->SetFromName(Text("writer " + std::to_string(w)));
        area->AddTextLine(Text("message " + std::to_string(i)));
        // Length and letter both depend on the writer: writer 3 writes 160 times 'd'. Bytes mixed
        // in from another writer, or a cut line, therefore show up on reading.
        area->AddTextLine(Text(std::string(100 + 20 * w, static_cast<char>('a' + w))));
        ASSERT_EQ(area->WriteMessage(), 0);
      }
    });
  }
  for (auto& t : writers) t.join();

  std::vector<std::string> names = Entries(dir.path());
  // Entries lists hidden names too, so exactly 200 entries also means that no temp file stayed
  // behind.
  ASSERT_EQ(names.size(), static_cast<std::size_t>(kWriters * kEach)) << "no temp file left, none lost";
  std::set<std::string> seen;
  AreaPtr reader = OpenArea(dir.str());
  // The numbers must run from 2 to 201 without a gap: a writer that loses a number moves on to the
  // next, and the lost one belongs to another message.
  for (int n = 2; n < 2 + kWriters * kEach; ++n) {
    reader->SetMessageNumber(n);
    ASSERT_FALSE(reader->MessageMissing()) << n;
    reader->ReadMessage();
    std::string from = reader->GetFromName().str();
    ASSERT_EQ(from.rfind("writer ", 0), 0u) << n;
    int w = std::stoi(from.substr(7));
    std::string first = reader->ReadTextLine(255).str();
    // The longest line is 100 + 20 * 7 = 240 characters, so the limit of 255 does not cut it.
    std::string second = reader->ReadTextLine(255).str();
    EXPECT_EQ(second, std::string(100 + 20 * w, static_cast<char>('a' + w))) << "message " << n << " intact";
    EXPECT_TRUE(reader->AtTextEnd());
    EXPECT_TRUE(seen.insert(from + "/" + first).second) << "each message once";
  }
  // Keys such as "writer 3/message 7" have 200 possible values, so 200 different ones mean that
  // every message arrived once.
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kWriters * kEach));
}

}  // namespace
}  // namespace msgarea_test
