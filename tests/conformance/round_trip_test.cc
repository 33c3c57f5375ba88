// Every field of a message comes back as it was posted, as far as the
// format keeps it: names and subject in CP437 up to their lengths (longer
// ones cut there), the date and time texts, both addresses with zone and
// point, every attribute bit, cost, both links, and the body lines: control
// lines, a line longer than 255 bytes, an empty line.

#include <algorithm>
#include <string>
#include <vector>

#include "area_test.h"

namespace conformance {
namespace {

/// `stem` repeated to exactly `size` bytes.
std::string Filled(const std::string& stem, std::size_t size) {
  std::string s;
  while (s.size() < size) s += stem;
  return s.substr(0, size);
}

/// Every CP437 byte from 80h up that the format keeps in a text line.
std::string HighBytes(const AreaType& t) {
  std::string s;
  for (int c = 0x80; c <= 0xFF; ++c)
    if (t.textBytesNotKept.find(static_cast<char>(c)) == std::string_view::npos) s += static_cast<char>(c);
  return s;
}

/// Blank-separated words, `size` bytes or so: wrapped at the blanks.
std::string Words(std::size_t size) {
  std::string s;
  for (int i = 0; s.size() < size; ++i) s += "word" + std::to_string(1000 + i) + " ";
  s.pop_back();
  return s;
}

struct FieldCase {
  const char* name;
  Message (*make)(const AreaType&);
};

const FieldCase kCases[] = {
    {"every field at its fullest",
     [](const AreaType& t) {
       Message m;
       m.from = msgbase::Text(Filled("Jos\x82 M\x81ller ", t.nameLength));  // é ü
       m.to = msgbase::Text(Filled("\x8e\x99\x9a \xe1 ", t.nameLength));     // Ä Ö Ü ß
       m.subject = msgbase::Text(Filled("Gr\x81\xe1" "e \xb0\xb1\xb2 \xc9\xcd\xbb ", t.subjectLength));
       m.dateText = "12-31-99";
       m.timeText = "23:59";
       m.orig = {2, 250, 17, 3};
       m.dest = {1, 5020, 1042, 9};
       m.hasOrig = m.hasDest = true;
       m.attributes = t.attributes;
       m.cost = 65535;
       m.replyTo = t.highestNumber;
       m.nextReply = 1234;
       m.body = {"K\x94ln: " + HighBytes(t),
                 "\x01MSGID: 2:250/17.3 1a2b3c4d",
                 "",
                 Words(300),
                 Filled("0123456789", 300),
                 "\x03" "2green, \x1b[2J no escape",
                 "last line"};
       return m;
     }},
    {"few fields",
     [](const AreaType&) {
       Message m;
       m.from = "A";
       m.to = "B";
       m.dateText = "01-01-80";
       m.timeText = "00:00";
       // Zone 1 on both: the zone a format may take for "no zone".
       m.orig = {1, 0, 0, 0};
       m.dest = {1, 0, 0, 0};
       m.hasOrig = m.hasDest = true;
       m.body = {"one line"};
       return m;
     }},
    {"names and subject longer than kept",
     [](const AreaType& t) {
       Message m = SampleMessage("");
       m.from = msgbase::Text(Filled("From-", t.nameLength + 9));
       m.to = msgbase::Text(Filled("To-", t.nameLength + 1));
       m.subject = msgbase::Text(Filled("Subject-", t.subjectLength + 20));
       return m;
     }},
};

class RoundTrip : public AreaTest {};

TEST_P(RoundTrip, EveryFieldComesBackAsPosted) {
  auto writer = Open();
  ASSERT_TRUE(writer);
  std::vector<std::int32_t> numbers;
  std::vector<Message> posted;
  for (const FieldCase& c : kCases) {
    posted.push_back(c.make(type()));
    auto n = writer->Post(posted.back());
    ASSERT_TRUE(n.ok()) << c.name << ": " << n.status.Describe();
    numbers.push_back(n.value);
  }
  // Read back by another base: from the area, not from the writer's memory.
  auto reader = Open();
  ASSERT_TRUE(reader);
  for (std::size_t i = 0; i < posted.size(); ++i) {
    SCOPED_TRACE(kCases[i].name);
    const Message read = ReadOrFail(*reader, numbers[i]);
    EXPECT_EQ(read.number, numbers[i]);
    EXPECT_FALSE(read.readOnly);
    ExpectReadsAs(type(), read, posted[i]);
    auto headerOnly = reader->Read(numbers[i], {0});
    ASSERT_TRUE(headerOnly.ok());
    EXPECT_TRUE(headerOnly.value.lines.empty()) << "width 0 reads no text";
    EXPECT_EQ(headerOnly.value.subject, read.subject);
  }
  EXPECT_EQ(NumbersOf(*reader), numbers);
  auto highest = reader->Highest();
  auto count = reader->Count();
  ASSERT_TRUE(highest.ok() && count.ok());
  EXPECT_EQ(highest.value, numbers.back());
  EXPECT_EQ(count.value, static_cast<std::int32_t>(numbers.size()));
}

// Each bit alone, so that no bit is kept as another.
TEST_P(RoundTrip, EachAttributeBitComesBackAlone) {
  auto base = Open();
  ASSERT_TRUE(base);
  for (std::uint32_t bit = 1; bit != 0; bit <<= 1) {
    if ((type().attributes & bit) == 0) continue;
    SCOPED_TRACE("attribute " + std::to_string(bit));
    Message m = SampleMessage("one bit");
    m.attributes = bit;
    auto n = base->Post(m);
    ASSERT_TRUE(n.ok()) << n.status.Describe();
    EXPECT_EQ(ReadOrFail(*base, n.value).attributes, bit);
  }
}

INSTANTIATE_TEST_SUITE_P(Conformance, RoundTrip, ::testing::ValuesIn(AreaTypes()), AreaTypeName);

}  // namespace
}  // namespace conformance
