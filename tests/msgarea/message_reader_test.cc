// Reading: loading a file, the date field layouts, control lines and the
// text end, files of odd sizes and files that cannot be read.

#include <algorithm>
#include <cerrno>
#include <string>

#include "area_fixture.h"
#include "storedmsg/msg_header.h"
#include "common/faulty_file_system.h"
#include "common/forwarding_file_system.h"
#include "platform/context.h"

namespace msgarea_test {
namespace {

using support::NetAddress;
using support::Text;

/// Writes raw bytes as `number`.MSG and reads them into a fresh area object.
class Reading : public ::testing::Test {
 protected:
  void SetUp() override {
    area = OpenArea(dir.str());
    ASSERT_TRUE(area);
  }
  // The file is written before the number is set and read, so a test can call this repeatedly with
  // the same number and each time get the new bytes.
  void Load(const Bytes& bytes, std::int32_t number = 5) {
    WriteFile(dir / (std::to_string(number) + ".MSG"), bytes);
    area->SetMessageNumber(number);
    area->ReadMessage();
  }
  // Collects the remaining lines. An empty line read together with the end of the text is not
  // counted, so a real blank last line is lost too; tests that care about it read line by line
  // instead. The size limit ends the loop if the reader ever stops advancing.
  std::vector<std::string> Lines(std::uint16_t width = 79) {
    std::vector<std::string> lines;
    while (!area->AtTextEnd() && lines.size() < 100000) {
      Text line = area->ReadTextLine(width);
      if (area->AtTextEnd() && line.empty()) break;
      lines.push_back(line.str());
    }
    return lines;
  }
  ScratchDir dir;
  AreaPtr area;
};

// The words are set at the offsets the getters are expected to use: nodes at 166 and 168, nets at
// 172 and 174. The text has no INTL line, so both zones come from the default of 3. Attribute word
// 0x0101 is Private (0x0001) with Local (0x0100).
TEST_F(Reading, HeaderFieldsAndAddressesFromTheHeader) {
  RawMessage m;
  m.Field(0, "From Me").Field(36, "To You").Field(72, "Subject line");
  m.Word(166, 12).Word(168, 6).Word(170, 99).Word(172, 105).Word(174, 250);
  m.Word(184, 0xFFFF).Word(186, 0x0101).Word(188, 4);
  area->SetDefaultZone(3);
  Load(m.Terminated());
  EXPECT_EQ(area->GetFromName().str(), "From Me");
  EXPECT_EQ(area->GetToName().str(), "To You");
  EXPECT_EQ(area->GetSubject().str(), "Subject line");
  EXPECT_EQ(area->GetCost(), 99);
  EXPECT_EQ(area->GetReplyTo(), 65535);
  EXPECT_EQ(area->GetNextReply(), 4);
  EXPECT_TRUE(area->IsPrivate());
  EXPECT_TRUE(area->IsLocal());
  EXPECT_FALSE(area->IsCrash() || area->IsReceived() || area->IsSent() || area->IsKillSent());
  NetAddress dest, orig;
  area->GetDestAddress(dest);
  area->GetOrigAddress(orig);
  EXPECT_EQ(dest, (NetAddress{3, 250, 12, 0}));
  EXPECT_EQ(orig, (NetAddress{3, 105, 6, 0}));
  EXPECT_EQ(area->MessageNumber(), 5);
}

// The To field is filled to its last byte with no 0 in it. The getter must stop after 35
// characters by itself, or it would read on into the subject at 72.
TEST_F(Reading, FullLengthTextFieldsStopAtTheirLimit) {
  RawMessage m;
  m.Field(36, std::string(36, 'T')).Field(72, std::string(71, 'S'));
  Load(m.Terminated());
  EXPECT_EQ(area->GetToName(), Text(std::string(35, 'T')));
  EXPECT_EQ(area->GetSubject(), Text(std::string(71, 'S')));
}

// One raw date field as found in a file, with the month-day-year and hour-minute texts it must
// turn into.
struct DateCase {
  const char* name;
  std::string field;
  const char* date;
  const char* time;
};

// A and B differ in having two blanks or one before the time, C starts with a weekday and has no
// seconds, and D is all numbers with a four-digit year, of which the last two digits are kept. An
// unknown month still matches its layout and gives month 00. A field that fits no layout gives the
// fixed pair 09-06-89 and 19:76, which no clock can show.
TEST_F(Reading, DateFieldLayouts) {
  const DateCase cases[] = {
      {"A", "07 Mar 94  14:05:33", "03-07-94", "14:05"},
      {"A, lower-case month", "07 mar 94  14:05:33", "03-07-94", "14:05"},
      {"A, unknown month", "07 Xyz 94  14:05:33", "00-07-94", "14:05"},
      {"A, blank day", " 7 Mar 94  14:05:33", "03-07-94", "14:05"},
      {"A, time never set", "07 Mar 94  ", "03-07-94", "00000"},
      {"B", "07 Mar 94 14:05:33", "03-07-94", "14:05"},
      {"C", "Mon  1 Mar 94 14:05", "03-01-94", "14:05"},
      {"D", "22-12-2026 14:30:00", "12-22-26", "14:30"},
      {"empty field", "", "09-06-89", "19:76"},
      {"no layout", "1994-03-07 10:00", "09-06-89", "19:76"},
  };
  for (const auto& c : cases) {
    RawMessage m;
    m.Field(144, c.field);
    Load(m.Terminated());
    EXPECT_EQ(area->GetDateText().str(), c.date) << c.name;
    EXPECT_EQ(area->GetTimeText().str(), c.time) << c.name;
  }
}

// The result tells a date that was parsed from the fixed replacement, which the texts alone do not
// say. An unknown month still counts as a match.
TEST_F(Reading, ParseDateFieldTellsWhetherALayoutMatched) {
  RawMessage m;
  Load(m.Terminated());
  EXPECT_FALSE(area->ParseDateField());
  m.Field(144, "07 Xyz 94  14:05:33");
  Load(m.Terminated());
  EXPECT_TRUE(area->ParseDateField());
}

// A message text and the two addresses expected after reading it.
struct KludgeCase {
  const char* name;
  std::string text;
  NetAddress dest;
  NetAddress orig;
};

// Every case has the same header words, so net and node stay 250/12 and 105/6 whatever an INTL
// line says; just its zones are taken. An INTL zone that cannot be read becomes 0, while an
// unreadable TOPT leaves the earlier point alone. Keywords count at the start of a real line only,
// not where a long line was wrapped. The text with a 0 in it is given its length of 11, or the
// literal would end at that 0.
TEST_F(Reading, ControlLinesSetZonesAndPoints) {
  const KludgeCase cases[] = {
      {"none", "Hello\r", {1, 250, 12, 0}, {1, 105, 6, 0}},
      {"TOPT then INTL", "\x01TOPT 3\r\x01INTL 2:250/12 4:105/6\r", {2, 250, 12, 3}, {4, 105, 6, 0}},
      {"FMPT", "\x01" "FMPT 9\r", {1, 250, 12, 0}, {1, 105, 6, 9}},
      {"without byte 1, lower case", "intl 7:1/1 8:2/2\rtopt 4\r", {7, 250, 12, 4}, {8, 105, 6, 0}},
      {"after a LF", "x\r\n\x01TOPT 6\r", {1, 250, 12, 6}, {1, 105, 6, 0}},
      {"INTL word without colon", "\x01INTL 2 3:1/1\r", {0, 250, 12, 0}, {3, 105, 6, 0}},
      {"INTL keyword only", "\x01INTL\r", {0, 250, 12, 0}, {0, 105, 6, 0}},
      {"INTL zone not a number", "\x01INTL x:1/1 y:2/2\r", {0, 250, 12, 0}, {0, 105, 6, 0}},
      {"TOPT not a number", "\x01TOPT 5\r\x01TOPT x\r", {1, 250, 12, 5}, {1, 105, 6, 0}},
      {"words split at tab and ;", "\x01INTL\t2:1/1;3:2/2\r", {2, 250, 12, 0}, {0, 105, 6, 0}},
      {"two INTL: the later decides", "\x01INTL 2:1/1 3:2/2\r\x01INTL 5:1/1 6:2/2\r",
       {5, 250, 12, 0}, {6, 105, 6, 0}},
      {"last line without CR", "text\r\x01TOPT 8", {1, 250, 12, 8}, {1, 105, 6, 0}},
      {"after a line longer than 128", std::string(200, 'a') + "\r\x01TOPT 4\r",
       {1, 250, 12, 4}, {1, 105, 6, 0}},
      {"wrapped rest of a long line is passed over",
       std::string(125, 'a') + " TOPT 9 and more\r", {1, 250, 12, 0}, {1, 105, 6, 0}},
      {"text after a 0 byte is no text", std::string("x\r\0\x01TOPT 2\r", 11), {1, 250, 12, 0},
       {1, 105, 6, 0}},
  };
  for (const auto& c : cases) {
    RawMessage m;
    m.Word(166, 12).Word(168, 6).Word(172, 105).Word(174, 250);
    m.Text(c.text);
    Load(m.Terminated());
    NetAddress dest, orig;
    area->GetDestAddress(dest);
    area->GetOrigAddress(orig);
    EXPECT_EQ(dest, c.dest) << c.name;
    EXPECT_EQ(orig, c.orig) << c.name;
  }
}

// The order matters: line feed first, then byte 1. The second call leaves the point at 5 because
// the line feed behind byte 1 hides the keyword.
TEST_F(Reading, ParseKludgeLineDropsALineFeedThenByteOne) {
  area->StartNewMessage();
  // The literal is split because the F of FMPT would otherwise be read as part of the hex escape.
  area->ParseKludgeLine(Text("\n\x01" "FMPT 5"));
  NetAddress orig;
  area->GetOrigAddress(orig);
  EXPECT_EQ(orig.point, 5);
  area->ParseKludgeLine(Text("\x01\n" "FMPT 6"));  // LF after byte 1 stays: no keyword
  area->GetOrigAddress(orig);
  EXPECT_EQ(orig.point, 5);
}

// The last line may end in CR, CR LF, LF or nothing and gives the same lines. Just one line end is
// taken off at the end, so "one\r\r" still has a blank second line. A 0 byte ends the text even
// with more behind it.
TEST_F(Reading, TextReadsBackAsItsLinesWhateverTheLastLineEnd) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"CR ended", "one\rtwo\r", {"one", "two"}},
      {"last byte kept", "one\rtwo", {"one", "two"}},
      {"CR LF ended", "one\r\ntwo\r\n", {"one", "two"}},
      {"LF only at the end", "one\rtwo\n", {"one", "two"}},
      {"one final line end only", "one\r\r", {"one", ""}},
      {"kludge keeps byte 1", "\x01INTL 1:1/1 1:2/2\rbody\r", {"\x01INTL 1:1/1 1:2/2", "body"}},
      {"0 ends the text", std::string("one\rtw\0o\r", 9), {"one", "tw"}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) {
    RawMessage m;
    m.Text(c.text);
    Load(m.Terminated());
    std::vector<std::string> got;
    // Exactly the expected number of lines is read, so that the end of the text can be checked
    // straight after the last one, without a further read to discover it.
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      got.push_back(area->ReadTextLine(79).str());
      EXPECT_FALSE(area->LineWasWrapped()) << c.name << " line " << i;
    }
    EXPECT_EQ(got, c.lines) << c.name;
    // The loop reads nothing for an empty text, so one read is made here before the end is
    // checked.
    if (c.lines.empty()) {
      EXPECT_EQ(area->ReadTextLine(79).str(), "");
    }
    EXPECT_TRUE(area->AtTextEnd()) << c.name << ": at the end right after the last line";
    EXPECT_EQ(area->ReadTextLine(79).str(), "") << c.name;
  }
}

// Takes a message through the file and back: composed in one area object, read by another, so
// nothing can come from memory the writer still holds.
TEST_F(Reading, AWrittenMessageReadsBackAsWritten) {
  area->StartNewMessage();
  area->SetToName("Reader");
  area->SetDateText("03-07-94");
  area->SetTimeText("14:05");
  area->SetDestAddress(NetAddress{2, 250, 12, 1});
  area->SetOrigAddress(NetAddress{1, 105, 6, 0});
  area->AddTextLine("first");
  area->AddTextLine("");
  area->AddTextLine("last");
  ASSERT_EQ(area->WriteMessage(), 0);
  AreaPtr other = OpenArea(dir.str());
  // The directory was empty before, and the first message written there is found under number 2.
  other->SetMessageNumber(2);
  other->ReadMessage();
  EXPECT_EQ(other->GetToName().str(), "Reader");
  EXPECT_EQ(other->GetDateText().str(), "03-07-94");
  EXPECT_EQ(other->GetTimeText().str(), "14:05");
  NetAddress dest;
  other->GetDestAddress(dest);
  EXPECT_EQ(dest, (NetAddress{2, 250, 12, 1}));
  // Lines reads through the fixture's own area, so the reader is swapped in. The control lines
  // come first because the addresses were set before the text; there is no FMPT because the
  // origin's point is 0.
  area.swap(other);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"\x01TOPT 1", "\x01INTL 2:250/12.1 1:105/6", "first",
                                               "", "last"}));
}

// The 100 bytes end inside the subject field, which starts at 72. What the file does not supply
// must read as zeros, so the date field is empty and gives the fixed date.
TEST_F(Reading, FileShorterThanTheHeaderHasNoText) {
  RawMessage m;
  m.Field(0, "Short");
  Bytes bytes(m.bytes.begin(), m.bytes.begin() + 100);
  Load(bytes);
  EXPECT_EQ(area->GetFromName().str(), "Short");
  EXPECT_EQ(area->GetSubject().str(), "");
  EXPECT_EQ(area->GetDateText().str(), "09-06-89");
  EXPECT_EQ(area->ReadTextLine(79).str(), "");
  EXPECT_TRUE(area->AtTextEnd());
}

// The image has 33001 bytes and the text starts at 190, which leaves 33001 - 190 = 32811
// characters. The text has no blanks and no line ends, so wrapping drops nothing and the line
// lengths add up to exactly that.
TEST_F(Reading, FileLongerThanTheImageContributesItsFirst33001Bytes) {
  RawMessage m;
  m.Text(std::string(40000, 'x'));
  Load(m.Terminated());
  std::size_t total = 0;
  for (const auto& line : Lines(255)) total += line.size();
  EXPECT_EQ(total, 33001u - 190u);
}

// The earlier message leaves its date and time behind, and nothing else: name and net go back to
// empty and 0, unlike StartNewMessage, which keeps the net. The zone is the default set after the
// first load, so it shows that the failed read still applies it.
TEST_F(Reading, MissingFileReadsAsAnEmptyMessageKeepingTheDate) {
  RawMessage m;
  m.Field(0, "Earlier").Field(144, "07 Mar 94  14:05:33").Word(174, 250).Text("text\r");
  Load(m.Terminated(), 3);
  area->SetDefaultZone(2);
  fs::create_directory(dir / "4.MSG");  // a directory is no message file
  // Number 4 is the directory, number 9 does not exist; both must end the same way.
  for (std::int32_t number : {4, 9}) {
    area->SetMessageNumber(number);
    area->ReadMessage();
    EXPECT_EQ(area->GetFromName().str(), "");
    EXPECT_EQ(area->GetCost(), 0);
    EXPECT_EQ(area->GetDateText().str(), "03-07-94");
    EXPECT_EQ(area->GetTimeText().str(), "14:05");
    NetAddress dest;
    area->GetDestAddress(dest);
    EXPECT_EQ(dest, (NetAddress{2, 0, 0, 0}));
    EXPECT_EQ(area->ReadTextLine(79).str(), "");
    EXPECT_TRUE(area->AtTextEnd());
  }
}

// A new directory per spelling keeps the other spellings from being found instead. The name is
// also the From field, so the read shows which file was loaded.
TEST_F(Reading, NamesInAnyCaseAreFound) {
  for (const char* name : {"6.msg", "6.Msg", "6.MSG"}) {
    ScratchDir d;
    RawMessage m;
    m.Field(0, name);
    WriteFile(d / name, m.Terminated());
    AreaPtr a = OpenArea(d.str());
    a->SetMessageNumber(6);
    EXPECT_FALSE(a->MessageMissing()) << name;
    a->ReadMessage();
    EXPECT_EQ(a->GetFromName(), Text(name));
  }
}

// Reading must not ask for write access, which this file would refuse.
TEST_F(Reading, ReadOnlyFileReadsNormally) {
  RawMessage m;
  m.Field(0, "Locked");
  WriteFile(dir / "7.MSG", m.Terminated());
  fs::permissions(dir / "7.MSG", fs::perms::owner_read | fs::perms::group_read);
  area->SetMessageNumber(7);
  area->ReadMessage();
  EXPECT_EQ(area->GetFromName().str(), "Locked");
}

}  // namespace
}  // namespace msgarea_test

namespace msgarea_test {
namespace {

/// Fails every open or every read of one file with `err`, and counts the
/// opens, reads and closes of it; every other call passes.
class OneFileFaults final : public test_common::InstalledFileSystem {
 public:
  OneFileFaults(std::string name, test_common::FsCall kind, int err)
      : name_(std::move(name)), kind_(kind), err_(err) {}

  int Open(int d, const std::string& p, int f, unsigned m, int* fd) override {
    // Compares the last part of the path, so it does not matter in which directory the file is
    // opened. With no slash, rfind gives npos, and adding 1 wraps to 0, which takes the whole
    // string.
    if (p.substr(p.rfind('/') + 1) != name_) return inner_.Open(d, p, f, m, fd);
    // Counted before the fault is decided, so that refused attempts count too.
    ++opens;
    if (kind_ == test_common::FsCall::kOpen) return err_;
    const int rc = inner_.Open(d, p, f, m, fd);
    // The descriptor is remembered on success only, which lets Read and Close recognize the file
    // without a path.
    if (rc == 0) fd_ = *fd;
    return rc;
  }
  int Read(int fd, void* b, std::size_t c, std::size_t* n) override {
    if (fd == fd_ && kind_ == test_common::FsCall::kRead) return err_;
    return inner_.Read(fd, b, c, n);
  }
  int Close(int fd) override {
    if (fd == fd_) {
      ++closes;
      // The system may give the same number to the next file opened, and that one must not be
      // taken for this file.
      fd_ = -1;
    }
    return inner_.Close(fd);
  }

  std::uint64_t opens = 0;
  std::uint64_t closes = 0;

 private:
  std::string name_;
  test_common::FsCall kind_;
  int err_;
  // No open descriptor is -1, so nothing matches until the file has been opened.
  int fd_ = -1;
};

// Files that cannot be read: a refused open is retried, then the message
// reads as empty; the file is closed on every path.
TEST(ReadFaults, UnreadableFileReadsAsEmptyAndIsClosed) {
  struct Case {
    const char* name;
    test_common::FsCall kind;
    int err;
    std::uint64_t opens;  // attempts at the message file
  } cases[] = {
      {"access denied: 150 attempts", test_common::FsCall::kOpen, EACCES, 150},
      {"I/O error on open", test_common::FsCall::kOpen, EIO, 1},
      {"I/O error on read", test_common::FsCall::kRead, EIO, 1},
  };
  // Access denied is treated as passing and tried 150 times before giving up; an I/O error is
  // final at the first attempt.
  for (const auto& c : cases) {
    ScratchDir dir;
    WriteFile(dir / "4.msg", RawMessage().Field(0, "Hidden away").Text("text\r").Terminated());
    AreaPtr area = OpenArea(dir.str());
    area->SetMessageNumber(4);
    // Created after the file is written and the area opened, so the counts cover the read alone.
    OneFileFaults faulty("4.msg", c.kind, c.err);
    area->ReadMessage();
    EXPECT_EQ(faulty.opens, c.opens) << c.name;
    // A refused open leaves nothing to close. Where the open works and the read fails, the file
    // must be closed exactly once.
    EXPECT_EQ(faulty.closes, c.kind == test_common::FsCall::kRead ? 1u : 0u) << c.name;
    EXPECT_EQ(area->GetFromName().str(), "") << c.name;
    EXPECT_EQ(area->ReadTextLine(79).str(), "") << c.name;
    EXPECT_TRUE(area->AtTextEnd()) << c.name;
  }
}

/// Gives the first read of one file only the first `part` bytes asked, and
/// refuses the read after it once with EACCES (access denied, which the
/// library retries, as when another process holds a lock on the file).
class PartThenDenied final : public test_common::InstalledFileSystem {
 public:
  // `part` is an upper bound: a first read that asks for less gets what it asked for.
  PartThenDenied(std::string name, std::size_t part) : name_(std::move(name)), part_(part) {}

  int Open(int d, const std::string& p, int f, unsigned m, int* fd) override {
    const int rc = inner_.Open(d, p, f, m, fd);
    if (rc == 0 && p.substr(p.rfind('/') + 1) == name_) fd_ = *fd;
    return rc;
  }
  int Read(int fd, void* b, std::size_t c, std::size_t* n) override {
    // The counter moves for reads of this file alone, since the first condition ends the test for
    // other descriptors. Read 1 is cut short, read 2 is refused, and from read 3 on all pass.
    if (fd != fd_ || ++reads_ > 2) return inner_.Read(fd, b, c, n);
    // A short count is a normal result of a read, not an error, so the library has to ask again
    // for the rest. That second request is the one refused.
    if (reads_ == 1) return inner_.Read(fd, b, std::min(c, part_), n);
    ++denied;
    return EACCES;
  }
  int Close(int fd) override {
    if (fd == fd_) fd_ = -1;
    return inner_.Close(fd);
  }

  int denied = 0;

 private:
  std::string name_;
  std::size_t part_;
  int fd_ = -1;
  // Not reset when the file is closed, so the refusal comes once even if the library opens the
  // file again.
  int reads_ = 0;
};

// The retry after a refusal starts again where the refused read began, not
// where its first part left the file.
TEST(ReadFaults, AReadRefusedAfterPartOfItIsRetriedFromItsStart) {
  const Bytes message = RawMessage()
                            .Field(0, "Ann Sender")
                            .Field(36, "Bob Reader")
                            .Field(72, "Retried")
                            .Text("first line\rsecond line\r")
                            .Terminated();
  // Within the header, the whole header, into the text.
  for (const std::size_t part : {std::size_t{1}, std::size_t{100}, std::size_t{190}, std::size_t{200}}) {
    // A part of 190 ends exactly where the text begins; 200 ends after "first line", just before
    // its CR.
    SCOPED_TRACE("first read gives " + std::to_string(part) + " bytes");
    ScratchDir dir;
    WriteFile(dir / "4.msg", message);
    AreaPtr area = OpenArea(dir.str());
    area->SetMessageNumber(4);
    PartThenDenied faulty("4.msg", part);
    area->ReadMessage();
    // Without a refusal the retry would not have run, and the checks below would pass without
    // proving anything.
    ASSERT_EQ(faulty.denied, 1) << "the refusal never came";
    // If the retry went on from the file's current place, a first part of 1 byte would shift the
    // whole message and this would read "nn Sender".
    EXPECT_EQ(area->GetFromName().str(), "Ann Sender");
    EXPECT_EQ(area->GetToName().str(), "Bob Reader");
    EXPECT_EQ(area->GetSubject().str(), "Retried");
    EXPECT_EQ(area->ReadTextLine(79).str(), "first line");
    EXPECT_EQ(area->ReadTextLine(79).str(), "second line");
    EXPECT_TRUE(area->AtTextEnd());
  }
}

}  // namespace
}  // namespace msgarea_test
