// Interoperability with the crashmail tosser, both ways: what it tosses into
// a *.MSG area reads correctly with the library, and a netmail the library
// writes is exported by crashmail SCAN, travels in a packet and is tossed
// intact by a second node.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "crashmail_node.h"
#include "storedmsg/stored_msg_area_factory.h"
#include "support/string_utils.h"

namespace interop_test {
namespace {

using msgarea::MessageArea;
using support::NetAddress;
using support::Text;

/// A message as the library reads it back.
struct ReadBack {
  // Starts out true, so the early return in ReadWithLibrary, when the factory gives no area,
  // counts as a missing message.
  bool missing = true;
  std::string from, to, subject, date, time;
  std::string orig, dest;
  bool isPrivate = false, isLocal = false, isSent = false;
  std::vector<std::string> lines;     // the text, control lines left out
  std::vector<std::string> controls;  // control lines without their byte 1
};

// atoi stops at the dot, so "12.msg" gives 12; the length test keeps out a bare ".msg".
std::vector<std::int32_t> MessageNumbers(const std::filesystem::path& dir) {
  std::vector<std::int32_t> numbers;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.size() > 4 && name.substr(name.size() - 4) == ".msg")
      numbers.push_back(std::atoi(name.c_str()));
  }
  // Directory iteration has no defined order, and the toss test pairs numbers[i] with sent[i], so
  // the pairing rests on this sort.
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

// Selects one message by path and number, then copies each field into plain strings and flags, so
// the result stays valid after the area is released.
ReadBack ReadWithLibrary(const std::filesystem::path& dir, std::int32_t number) {
  ReadBack r;
  MessageArea* area = storedmsg::NewStoredMsgArea();
  if (!area) return r;
  area->SetAreaPath(Text(dir.string()));
  area->SetMessageNumber(number);
  r.missing = area->MessageMissing();
  area->ReadMessage();
  r.from = area->GetFromName().str();
  r.to = area->GetToName().str();
  r.subject = area->GetSubject().str();
  r.date = area->GetDateText().str();
  r.time = area->GetTimeText().str();
  NetAddress a;
  area->GetOrigAddress(a);
  r.orig = support::NetAddressText(a).str();
  area->GetDestAddress(a);
  r.dest = support::NetAddressText(a).str();
  r.isPrivate = area->IsPrivate();
  r.isLocal = area->IsLocal();
  r.isSent = area->IsSent();
  while (!area->AtTextEnd()) {
    Text line = area->ReadTextLine(255);
    // An empty line that comes together with the end of the text is dropped, while one with more
    // text after it is kept. The second netmail of the toss test relies on this: it must read back
    // as three lines with "" in the middle.
    if (line.empty() && area->AtTextEnd()) break;
    if (!line.empty() && line[0] == 1)
      r.controls.push_back(line.substr(1).str());
    else
      r.lines.push_back(line.str());
  }
  area->Release(true);
  return r;
}

// rfind with start 0 can match at position 0 alone, so this is a prefix test: "INTL " matches
// "INTL 2:250/2 2:250/1" but not a line with INTL further on.
bool HasControl(const ReadBack& r, const std::string& prefix) {
  for (const auto& c : r.controls)
    if (c.rfind(prefix, 0) == 0) return true;
  return false;
}

class CrashmailInterop : public ::testing::Test {
 protected:
  // A skip or a failed ASSERT here keeps the test body from running, but TearDown still runs,
  // which is why it checks root_ for empty.
  void SetUp() override {
    if (FindProgram("crashmail").empty())
      GTEST_SKIP() << "crashmail is not installed (apt-get install crashmail); interop not tested";
    std::string tmpl = (std::filesystem::temp_directory_path() / "crashmail-interop-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable buffer, and root_ is set
    // only once the directory exists.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    if (!root_.empty()) std::filesystem::remove_all(root_, ec);
  }
  static void ExpectRan(const ProgramRun& run, const CrashmailNode& node) {
    EXPECT_EQ(run.exitCode, 0) << run.output << node.Log();
  }

  std::filesystem::path root_;
};

TEST_F(CrashmailInterop, TossedNetmailReadsCorrectly) {
  if (FindProgram("crashwrite").empty()) GTEST_SKIP() << "crashwrite (package crashmail) is missing";
  CrashmailNode node(root_, "a", "2:250/1", "2:250/2");
  const std::filesystem::path packets = root_ / "packets";
  std::filesystem::create_directories(packets);

  struct Sent {
    std::string from, fromAddr, to, toAddr, subject, body;
    std::vector<std::string> lines;
    std::string orig, dest;
  };
  // CP437 bytes throughout: the tosser passes them through untouched.
  const std::vector<Sent> sent = {
      {"Bob Sender", "2:250/2", "Alice Receiver", "2:250/1", "Test subject",
       "Hello from B\nSecond line\n", {"Hello from B", "Second line"}, "2:250/2", "2:250/1"},
      {"J\x94rg Point", "2:250/2.7", "Sysop", "2:250/1", "Caf\x82 \xC9\xCD\xBB",
       "Gr\x81\xE1" "e aus M\x81nchen\n\nThird line after an empty one\n",
       {"Gr\x81\xE1" "e aus M\x81nchen", "", "Third line after an empty one"}, "2:250/2.7",
       "2:250/1"},
  };
  for (std::size_t i = 0; i < sent.size(); ++i) {
    const Sent& s = sent[i];
    const std::filesystem::path body = root_ / ("body" + std::to_string(i) + ".txt");
    // The temporary stream is closed at the end of this statement, so the whole text is written
    // before crashwrite opens the file.
    std::ofstream(body, std::ios::binary) << s.body;
    ProgramRun w = RunProgram({"crashwrite", "DIR", packets.string(), "FROMNAME", s.from, "FROMADDR",
                               s.fromAddr, "TONAME", s.to, "TOADDR", s.toAddr, "SUBJECT", s.subject,
                               "TEXT", body.string()},
                              root_);
    ASSERT_EQ(w.exitCode, 0) << w.output;
    // Tossing after each crashwrite, rather than once after the loop, lets the messages get their
    // numbers in the order of `sent`.
    ProgramRun toss = node.Crashmail({"TOSSDIR", packets.string(), "NOSECURITY"});
    ExpectRan(toss, node);
  }

  std::vector<std::int32_t> numbers = MessageNumbers(node.Netmail());
  ASSERT_EQ(numbers.size(), sent.size()) << node.Log();
  for (std::size_t i = 0; i < sent.size(); ++i) {
    const Sent& s = sent[i];
    ReadBack r = ReadWithLibrary(node.Netmail(), numbers[i]);
    SCOPED_TRACE(s.subject);
    EXPECT_FALSE(r.missing);
    EXPECT_EQ(r.from, s.from);
    EXPECT_EQ(r.to, s.to);
    EXPECT_EQ(r.subject, s.subject);
    EXPECT_EQ(r.lines, s.lines);
    EXPECT_EQ(r.orig, s.orig);  // zones from INTL, the point from FMPT
    EXPECT_EQ(r.dest, s.dest);
    EXPECT_TRUE(HasControl(r, "INTL ")) << "controls: " << r.controls.size();
    EXPECT_TRUE(HasControl(r, "MSGID: "));
    // The date field the tosser wrote ("DD Mon YY  HH:MM:SS") parsed, not the marker.
    EXPECT_NE(r.date, "09-06-89");
    // No date is given to crashwrite, so only the shape can be checked: 8 characters as in
    // 03-07-94, 5 as in 14:05.
    EXPECT_EQ(r.date.size(), 8u);
    EXPECT_EQ(r.time.size(), 5u);
  }
}

TEST_F(CrashmailInterop, LibraryNetmailTravelsToASecondNode) {
  CrashmailNode a(root_, "a", "2:250/1", "2:250/2");
  CrashmailNode b(root_, "b", "2:250/2", "2:250/1");

  // The fourth line has 120 + 27 = 147 characters, below the 255 that ReadWithLibrary passes to
  // ReadTextLine, so it must come back unsplit. The literal with \xE1 is cut in two because a hex
  // escape takes in every hex digit that follows, and the "e" is one.
  const std::vector<std::string> text = {
      "Hi Bob,",
      "this went through a packet. Gr\x81\xE1" "e!",
      "",
      std::string(120, '=') + " a long line stays one line",
      "Last line.",
  };
  MessageArea* area = storedmsg::NewStoredMsgArea();
  ASSERT_NE(area, nullptr);
  area->SetAreaPath(Text(a.Netmail().string()));
  area->StartNewMessage();
  area->SetFromName("Alice Sender");
  area->SetToName("Bob Receiver");
  area->SetSubject("Across two nodes");
  area->SetDateText("03-07-94");
  area->SetTimeText("14:05:32");
  area->SetPrivate(true);
  area->SetLocal(true);
  // The order is zone, net, node, point: this is 2:250/2, and a point of 0 does not show in the
  // address text.
  area->SetDestAddress(NetAddress{2, 250, 2, 0});
  area->SetOrigAddress(NetAddress{2, 250, 1, 0});
  for (const auto& line : text) area->AddTextLine(Text(line));
  ASSERT_EQ(area->WriteMessage(), 0);
  // Taken before Release, after which the area must not be used; the number finds the same message
  // again after the SCAN.
  const std::int32_t written = area->MessageNumber();
  area->Release(true);

  ExpectRan(a.Crashmail({"SCAN"}), a);
  // Node A marks what it exported as sent and keeps it readable.
  ReadBack original = ReadWithLibrary(a.Netmail(), written);
  EXPECT_TRUE(original.isSent) << a.Log();
  EXPECT_EQ(original.lines, text);

  // The unpacked netmail for 2:250/2 is a packet in A's outbound.
  std::vector<std::filesystem::path> packets;
  for (const auto& e : std::filesystem::recursive_directory_iterator(a.Outbound()))
    if (e.is_regular_file() && e.path().extension() == ".out") packets.push_back(e.path());
  ASSERT_EQ(packets.size(), 1u) << a.Log();
  // The copy stands in for the transfer between the nodes: A's .out file enters B's inbound under
  // a .pkt name.
  std::filesystem::copy_file(packets[0], b.Inbound() / "00000001.pkt");

  ExpectRan(b.Crashmail({"TOSS"}), b);
  std::vector<std::int32_t> numbers = MessageNumbers(b.Netmail());
  ASSERT_EQ(numbers.size(), 1u) << b.Log();
  ReadBack r = ReadWithLibrary(b.Netmail(), numbers[0]);
  EXPECT_EQ(r.from, "Alice Sender");
  EXPECT_EQ(r.to, "Bob Receiver");
  EXPECT_EQ(r.subject, "Across two nodes");
  EXPECT_EQ(r.date, "03-07-94");
  // The message was written with 14:05:32; the time text read back carries no seconds.
  EXPECT_EQ(r.time, "14:05");
  EXPECT_EQ(r.orig, "2:250/1");
  EXPECT_EQ(r.dest, "2:250/2");
  EXPECT_TRUE(r.isPrivate);
  EXPECT_EQ(r.lines, text);
  EXPECT_TRUE(HasControl(r, "INTL 2:250/2 2:250/1"));
}

}  // namespace
}  // namespace interop_test
