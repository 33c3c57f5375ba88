/*
 * Builds sample messages, opens and reads areas, and compares a message read back with the one
 * posted. The comparison allows for what a format cuts or drops, and undoes line wrapping before
 * it looks at the body. The helpers that open and read record a test failure themselves and still
 * return, so the calling test runs on unless it checks.
 */
#include <algorithm>

#include "area_test.h"

namespace conformance {

// Null after a failure, which is already recorded; callers must test the pointer before using it.
std::unique_ptr<MessageBase> OpenArea(const msgbase::AreaSpec& where) {
  auto opened = msgbase::OpenMessageBase(where);
  if (!opened.ok()) {
    ADD_FAILURE() << "opening " << where.path << ": " << opened.status.Describe();
    return nullptr;
  }
  return std::move(opened.value);
}

Message SampleMessage(const std::string& subject, std::vector<std::string> body) {
  Message m;
  m.from = "Ann Sender";
  m.to = "Bob Reader";
  m.subject = msgbase::Text(subject);
  m.dateText = "03-05-07";
  m.timeText = "14:07";
  m.orig = {2, 250, 17, 0};
  m.dest = {2, 250, 1, 0};
  m.hasOrig = m.hasDest = true;
  m.attributes = msgbase::kPrivate | msgbase::kLocal;
  m.body = std::move(body);
  return m;
}

// Undoes the wrapping done at read time: a line marked wrapped is continued by the next. "one "
// (wrapped), "two", "three" become "one two" and "three". The first line is always pushed, so
// back() never meets an empty list.
std::vector<std::string> JoinedLines(const Message& read) {
  std::vector<std::string> lines;
  bool continued = false;
  for (const msgbase::TextLine& l : read.lines) {
    if (continued)
      lines.back() += l.text.str();
    else
      lines.push_back(l.text.str());
    continued = l.wrapped;
  }
  return lines;
}

namespace {

std::string Shown(const msgbase::NetAddress& a) {
  return std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node) + "." +
         std::to_string(a.point);
}

}  // namespace

void ExpectReadsAs(const AreaType& type, const Message& read, const Message& posted) {
  EXPECT_EQ(read.from.str(), posted.from.Left(type.nameLength).str());
  EXPECT_EQ(read.to.str(), posted.to.Left(type.nameLength).str());
  EXPECT_EQ(read.subject.str(), posted.subject.Left(type.subjectLength).str());
  EXPECT_EQ(read.dateText.str(), posted.dateText.str());
  EXPECT_EQ(read.timeText.str(), posted.timeText.str());
  EXPECT_TRUE(read.dateReadable);
  EXPECT_EQ(Shown(read.orig), Shown(posted.orig));
  EXPECT_EQ(Shown(read.dest), Shown(posted.dest));
  // Attribute bits the format has no place for are masked out of the expectation, but a bit read
  // that was never posted still fails.
  EXPECT_EQ(read.attributes, posted.attributes & type.attributes);
  EXPECT_EQ(read.cost, posted.cost);
  EXPECT_EQ(read.replyTo, posted.replyTo);
  EXPECT_EQ(read.nextReply, posted.nextReply);
  // Holds only for messages read at kWidth, as ReadOrFail does.
  for (const msgbase::TextLine& l : read.lines) EXPECT_LE(l.text.size(), kWidth) << l.text.str();
  const std::vector<std::string> lines = JoinedLines(read);
  // Must stop here when lines are missing: the unsigned subtraction below would wrap to a huge
  // count.
  ASSERT_GE(lines.size(), posted.body.size()) << "lines are missing";
  const std::size_t own = lines.size() - posted.body.size();
  for (std::size_t i = 0; i < own; ++i)
    EXPECT_TRUE(!lines[i].empty() && lines[i][0] == '\x01') << "line " << i << " is no body line: " << lines[i];
  EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(own), lines.end()), posted.body);
}

// Shows the lines as read, "| " marking one that continues on the next. The body field is not
// shown, so a message straight from SampleMessage appears without text.
std::string Described(const Message& m) {
  std::string s = "number " + std::to_string(m.number) + "\nfrom " + m.from.str() + "\nto " + m.to.str() +
                  "\nsubject " + m.subject.str() + "\ndate " + m.dateText.str() + " " + m.timeText.str() +
                  (m.dateReadable ? "" : " (unreadable)") + "\norig " + Shown(m.orig) + "\ndest " +
                  Shown(m.dest) + "\nattributes " + std::to_string(m.attributes) + "\ncost " +
                  std::to_string(m.cost) + "\nreplyTo " + std::to_string(m.replyTo) + "\nnextReply " +
                  std::to_string(m.nextReply) + "\nreadOnly " + std::to_string(m.readOnly) + "\nreserved " +
                  std::to_string(m.reserved) + "\nfingerprint " + m.fingerprint.bytes + "\n";
  for (const msgbase::TextLine& l : m.lines) s += (l.wrapped ? "| " : "> ") + l.text.str() + "\n";
  return s;
}

// After a failed read the result's value is returned all the same, so comparisons that follow may
// fail as well.
Message ReadOrFail(MessageBase& base, std::int32_t n) {
  auto read = base.Read(n, {kWidth});
  EXPECT_TRUE(read.ok()) << read.status.Describe();
  return read.value;
}

std::vector<std::int32_t> NumbersOf(MessageBase& base) {
  auto numbers = base.Numbers();
  EXPECT_TRUE(numbers.ok()) << numbers.status.Describe();
  return numbers.value;
}

}  // namespace conformance
