// Composing in memory: header setters, attribute bits, the text buffer and
// the address control lines.

#include <string>

#include "area_fixture.h"
#include "storedmsg/msg_header.h"

namespace msgarea_test {
namespace {

using msgarea::MessageArea;
using support::NetAddress;
using support::Text;

// Composes messages in a storage-less area object and checks the result byte by byte in its image,
// the in-memory form of a message: fixed header fields first, text from index 190 on. The tests
// call a setter, then compare the raw bytes at the field's offset with the expected ones, often
// beside what the matching getter returns. The text helpers depend on the current text position,
// which adding text advances and which SetTextPosition moves. StartNewMessage puts the area back
// to a blank image, so the table tests call it before each case.
std::string ImageBytes(MessageArea& a, std::uint16_t from, std::uint16_t count) {
  std::string s;
  for (std::uint16_t i = 0; i < count; ++i) s += static_cast<char>(a.ReadImageByte(from + i));
  return s;
}

// The text position doubles as the end mark, so this gives the added text only while the position
// still stands behind it. After a SetTextPosition back to 190 the result would be empty.
std::string TextSoFar(MessageArea& a) {
  return ImageBytes(a, 190, static_cast<std::uint16_t>(a.GetTextPosition() - 190));
}

// The area is never given a path: nothing here reads or writes a message file.
class Composition : public ::testing::Test {
 protected:
  void SetUp() override {
    area = AreaPtr(storedmsg::NewStoredMsgArea());
    ASSERT_TRUE(area);
    area->StartNewMessage();
  }
  AreaPtr area;
};

// The name and the line dirty the header and the text first. Without them the zeros could simply
// be those of a fresh object.
TEST_F(Composition, NewMessageIsAllZeroAtTextStart) {
  area->SetFromName("someone");
  area->AddTextLine("text");
  area->StartNewMessage();
  EXPECT_EQ(area->GetTextPosition(), 190);
  for (std::uint16_t i = 0; i < storedmsg::kImageSize; ++i) ASSERT_EQ(area->ReadImageByte(i), 0) << i;
}

// A field is one byte larger than its room: names have 36 bytes for 35 characters and a 0, the
// subject 72 bytes for 71. The lengths tried are one below the room, the room itself and five
// above it, for names 34, 35 and 40.
TEST_F(Composition, TextFieldsAreCutToTheirLengthAndTerminated) {
  struct Case {
    void (MessageArea::*set)(const Text&);
    std::uint16_t at;
    std::size_t room;
  } cases[] = {{&MessageArea::SetFromName, 0, 35},
               {&MessageArea::SetToName, 36, 35},
               {&MessageArea::SetSubject, 72, 71}};
  for (const auto& c : cases) {
    for (std::size_t len : {c.room - 1, c.room, c.room + 5}) {
      area->StartNewMessage();
      std::string value(len, 'x');
      (area.get()->*c.set)(Text(value));
      std::size_t kept = std::min(len, c.room);
      EXPECT_EQ(ImageBytes(*area, c.at, static_cast<std::uint16_t>(kept)), value.substr(0, kept));
      // With 40 characters in the From field the 0 must stand at index 35, the field's last byte.
      // Without it the name would run on into the To field at 36.
      EXPECT_EQ(area->ReadImageByte(static_cast<std::uint16_t>(c.at + kept)), 0) << c.at << " " << len;
    }
  }
  // A short value after a long one must not show the rest of the old one behind it.
  area->SetFromName("A much longer name than the next");
  area->SetFromName("Bob");
  EXPECT_EQ(area->GetFromName().str(), "Bob");
}

// Reply links are 16-bit words, so 70000 is kept as 70000 - 65536 = 4464. 0xFFFF has to come back
// as 65535, not as -1, which a signed word would give.
TEST_F(Composition, NumbersAreLittleEndianAndReplyLinksModulo65536) {
  area->SetCost(0x1234);
  area->SetReplyTo(70000);
  area->SetNextReply(0xFFFF);
  EXPECT_EQ(ImageBytes(*area, 170, 2), std::string("\x34\x12", 2));
  EXPECT_EQ(area->GetReplyTo(), 70000 - 65536);
  EXPECT_EQ(area->GetNextReply(), 65535);
  EXPECT_EQ(area->GetCost(), 0x1234);
}

TEST_F(Composition, DateTextBuildsTheHeaderDateField) {
  struct Case {
    const char* arg;
    const char* field;  // image 144..154
  } cases[] = {
      {"03-07-94", "07 Mar 94  "}, {"12-31-99", "31 Dec 99  "}, {"00-01-02", "01 ??? 02  "},
      {"13-01-02", "01 ??? 02  "}, {" 3-07-94", "07 Mar 94  "},  // leading blank skipped
      {"3 -07-94", "07 ??? 94  "},                               // trailing blank fails
      {"03-0", "0 Mar"},  // short: blanks fill the rest
  };
  for (const auto& c : cases) {
    area->StartNewMessage();
    area->SetDateText(c.arg);
    // The expected field is padded to 11 bytes here, so "0 Mar" is compared together with the six
    // blanks behind it.
    EXPECT_EQ(ImageBytes(*area, 144, 11), std::string(c.field) + std::string(11 - std::string(c.field).size(), ' ')) << c.arg;
    EXPECT_EQ(area->GetDateText(), Text(std::string(c.arg).substr(0, 8)));
    EXPECT_EQ(area->ReadImageByte(155), 0) << "the date setter leaves the time alone";
  }
}

// Missing seconds are written as ":00", while given ones stay in the image, though the getter
// stops after hours and minutes. The fields are built with an explicit length because the
// terminating 0 is part of the comparison and would otherwise be lost from the literal.
TEST_F(Composition, TimeTextGetsSecondsAndATerminator) {
  struct Case {
    const char* arg;
    std::string field;
    const char* kept;
  } cases[] = {{"14:05", std::string("14:05:00\0", 9), "14:05"},
               {"14:05:33", std::string("14:05:33\0", 9), "14:05"},
               {"9:5", std::string("9:5:00\0", 7), "9:5"}};
  for (const auto& c : cases) {
    area->StartNewMessage();
    area->SetTimeText(c.arg);
    EXPECT_EQ(ImageBytes(*area, 155, static_cast<std::uint16_t>(c.field.size())), c.field) << c.arg;
    EXPECT_EQ(area->GetTimeText().str(), c.kept);
  }
}

// The attribute word is at 186. Each setter is tried from both sides: alone on a clear word, where
// just its own getter may answer true, and clearing its bit out of a word with all the listed bits
// set.
TEST_F(Composition, EachAttributeSetterOwnsExactlyItsBit) {
  struct Case {
    void (MessageArea::*set)(bool);
    bool (MessageArea::*is)();
    std::uint16_t bit;
  } cases[] = {
      {&MessageArea::SetPrivate, &MessageArea::IsPrivate, 0x0001},
      {&MessageArea::SetCrash, &MessageArea::IsCrash, 0x0002},
      {&MessageArea::SetReceived, &MessageArea::IsReceived, 0x0004},
      {&MessageArea::SetSent, &MessageArea::IsSent, 0x0008},
      {&MessageArea::SetFileAttached, &MessageArea::IsFileAttached, 0x0010},
      {&MessageArea::SetKillSent, &MessageArea::IsKillSent, 0x0080},
      {&MessageArea::SetLocal, &MessageArea::IsLocal, 0x0100},
      {&MessageArea::SetFileRequest, &MessageArea::IsFileRequest, 0x0800},
      {&MessageArea::SetReceiptRequest, &MessageArea::IsReceiptRequest, 0x1000},
      {&MessageArea::SetIsReceipt, &MessageArea::IsReceipt, 0x2000},
      {&MessageArea::SetAuditRequest, &MessageArea::IsAuditRequest, 0x4000},
  };
  for (const auto& c : cases) {
    MessageArea& a = *area;
    a.StartNewMessage();
    (a.*c.set)(false);  // clearing a clear bit changes nothing
    EXPECT_EQ(a.ReadImageWord(186), 0);
    (a.*c.set)(true);
    EXPECT_EQ(a.ReadImageWord(186), c.bit);
    for (const auto& other : cases) EXPECT_EQ((a.*other.is)(), other.bit == c.bit);
    // Setting every other bit and clearing this one leaves the others.
    for (const auto& other : cases) (a.*other.set)(true);
    (a.*c.set)(false);
    // 0x799F is the sum of the eleven bits in the table. Clearing Crash (0x0002), for example,
    // must leave 0x799D.
    EXPECT_EQ(a.ReadImageWord(186), 0x799F & ~c.bit);
  }
}

// AddTextLine appends a CR, so "abc" moves the position by 4, from 190 to 194. An empty line still
// adds its CR, whereas an empty AddText adds nothing.
TEST_F(Composition, AddTextLineAndTheImageLimit) {
  area->AddTextLine("abc");
  EXPECT_EQ(TextSoFar(*area), "abc\r");
  EXPECT_EQ(area->GetTextPosition(), 194);
  area->AddText("");
  EXPECT_EQ(area->GetTextPosition(), 194);
  area->AddTextLine("");
  EXPECT_EQ(TextSoFar(*area), "abc\r\r");

  area->StartNewMessage();
  // Index 33000 is the last of the image. Of "xyz" and its CR only the 'x' fits; the rest is
  // dropped and the position stops at 33001, one past the end.
  area->SetTextPosition(33000);  // one index left
  area->AddTextLine("xyz");
  EXPECT_EQ(area->GetTextPosition(), 33001);
  EXPECT_EQ(area->ReadImageByte(33000), 'x');
  area->AddChar('q');
  EXPECT_EQ(area->GetTextPosition(), 33001);
}

// A position outside the image is stored as given, not clamped, and stays put: adding stores
// nothing and reading finds the end of the text. 2147483647 is among them because advancing it
// even once would overflow.
TEST_F(Composition, PositionsOutsideTheImageTouchNothing) {
  for (std::int32_t pos : {-1, -100000, 33001, 40000, 2147483647}) {
    area->StartNewMessage();
    area->SetTextPosition(pos);
    area->AddTextLine("abc");
    area->SkipLineLead();
    EXPECT_EQ(area->GetTextPosition(), pos);
    EXPECT_EQ(area->NextTextChar(), 0);
    EXPECT_TRUE(area->AtTextEnd());
    EXPECT_EQ(area->ReadTextLine(80).str(), "");
  }
  EXPECT_EQ(area->ReadImageByte(40000), 0);
  // The word at 33000 would need the byte at 33001 too, so it reads as 0.
  EXPECT_EQ(area->ReadImageWord(33000), 0);
  EXPECT_EQ(area->ReadImageString(65535, 255).str(), "");
}

// At most one line feed and then one byte 1 are skipped, in that order. After a leading byte 1 a
// line feed therefore stays, which is why "\x01\nx" moves by 1 and not by 2.
TEST_F(Composition, SkipLineLead) {
  struct Case {
    std::string text;
    std::int32_t skipped;
  } cases[] = {{"\n\x01x", 2}, {"\x01\nx", 1}, {"\nx", 1}, {"x\x01", 0}, {"", 0}};
  for (const auto& c : cases) {
    area->StartNewMessage();
    area->AddText(Text(c.text));
    // Adding the text left the position behind it, so it goes back to the start first.
    area->SetTextPosition(190);
    area->SkipLineLead();
    EXPECT_EQ(area->GetTextPosition(), 190 + c.skipped) << c.text;
  }
}

struct AddressCase {
  const char* name;
  std::string before;  // text added first
  NetAddress dest;
  bool setDest;
  NetAddress orig;
  bool setOrig;
  std::string text;  // the whole text afterwards
};

// The header has words for net and node only; points travel in TOPT and FMPT, zones in INTL. A
// point of 0 writes no line, and INTL waits until both addresses are known. A CR is put before a
// control line only if the text does not already end in one. "FMPT" is a separate literal because
// its F is a hex digit and would be taken into the \x01 escape.
TEST_F(Composition, AddressesWriteHeaderWordsAndControlLines) {
  const AddressCase cases[] = {
      {"dest point 0 alone: no line", "", {2, 250, 12, 0}, true, {}, false, ""},
      {"TOPT on empty text: no CR first", "", {2, 250, 12, 3}, true, {}, false, "\x01TOPT 3\r"},
      {"TOPT after text without CR", "hello", {2, 250, 12, 3}, true, {}, false,
       "hello\r\x01TOPT 3\r"},
      {"TOPT after a full line", "hello\r", {2, 250, 12, 3}, true, {}, false,
       "hello\r\x01TOPT 3\r"},
      {"FMPT", "", {}, false, {1, 105, 6, 9}, true, "\x01" "FMPT 9\r"},
      {"INTL when the second address is set", "", {2, 250, 12, 0}, true, {1, 105, 6, 0}, true,
       "\x01INTL 2:250/12 1:105/6\r"},
      {"INTL shows points", "", {2, 250, 12, 5}, true, {1, 105, 6, 3}, true,
       "\x01TOPT 5\r\x01" "FMPT 3\r\x01INTL 2:250/12.5 1:105/6.3\r"},
  };
  for (const auto& c : cases) {
    area->StartNewMessage();
    area->AddText(Text(c.before));
    if (c.setDest) area->SetDestAddress(c.dest);
    // The order decides the text: destination first gives TOPT, then FMPT, then INTL.
    if (c.setOrig) area->SetOrigAddress(c.orig);
    EXPECT_EQ(TextSoFar(*area), c.text) << c.name;
    if (c.setDest) {
      EXPECT_EQ(area->ReadImageWord(174), c.dest.net) << c.name;
      EXPECT_EQ(area->ReadImageWord(166), c.dest.node) << c.name;
      NetAddress got;
      area->GetDestAddress(got);
      EXPECT_EQ(got, c.dest);
    }
    if (c.setOrig) {
      EXPECT_EQ(area->ReadImageWord(172), c.orig.net) << c.name;
      EXPECT_EQ(area->ReadImageWord(168), c.orig.node) << c.name;
    }
  }
}

// Earlier control lines are not looked for or replaced, so a caller who wants one INTL line must
// set the origin once per message.
TEST_F(Composition, RepeatedOriginAddsASecondIdenticalIntlLine) {
  area->SetDestAddress(NetAddress{2, 250, 12, 0});
  area->SetOrigAddress(NetAddress{1, 105, 6, 0});
  area->SetOrigAddress(NetAddress{1, 105, 6, 0});
  EXPECT_EQ(TextSoFar(*area), "\x01INTL 2:250/12 1:105/6\r\x01INTL 2:250/12 1:105/6\r");
}

// The new image is all zero, yet net 250 and node 12 are still returned: the addresses are also
// kept outside the image, and just zone and point are reset there.
TEST_F(Composition, StartNewMessageKeepsNetAndNodeButClearsZoneAndPoint) {
  area->SetDestAddress(NetAddress{2, 250, 12, 4});
  area->StartNewMessage();
  NetAddress got;
  area->GetDestAddress(got);
  EXPECT_EQ(got, (NetAddress{0, 250, 12, 0}));
}

}  // namespace
}  // namespace msgarea_test
