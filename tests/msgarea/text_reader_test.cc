// The line reader's word wrap, on texts loaded from files.

#include <string>

#include "area_fixture.h"
#include "storedmsg/stored_msg_area.h"

namespace msgarea_test {
namespace {

using support::Text;

// What one ReadTextLine call must return, and what LineWasWrapped must say straight after it.
struct Step {
  std::string line;
  bool wrapped;
};

struct WrapCase {
  const char* name;
  std::string text;  // the message text before its terminating 0
  std::uint16_t width;
  std::vector<Step> steps;
};

class LineReader : public ::testing::Test {
 protected:
  // Uses the same file and number each time, so a later call replaces the earlier text.
  // ReadMessage starts the reading afresh, which lets one test load several texts in turn.
  void Load(const std::string& text) {
    RawMessage m;
    m.Text(text);
    WriteFile(dir / "2.MSG", m.Terminated());
    area->SetMessageNumber(2);
    area->ReadMessage();
  }
  ScratchDir dir;
  AreaPtr area = OpenArea(dir.str());
};

TEST_F(LineReader, WrapsAtTheWidth) {
  // At width 20 the first line is cut after its last blank within 20 characters, giving 18. A line
  // of exactly the width already counts as full: without a blank it comes back whole and marked as
  // wrapped, and its CR then yields an empty line. The literal after \x8D is split because e and f
  // would otherwise be read as further hex digits.
  const WrapCase cases[] = {
      {"break after the last blank that fits", "hello world, this is a test\rnext\r", 20,
       {{"hello world, this ", true}, {"is a test", false}, {"next", false}}},
      {"exactly width with a blank breaks at the blank", "abcd efghi\rz\r", 10,
       {{"abcd ", true}, {"efghi", false}, {"z", false}}},
      {"exactly width without a blank comes back whole", "abcdefghij\rz\r", 10,
       {{"abcdefghij", true}, {"", false}, {"z", false}}},
      {"a long word is cut at the width", std::string(30, 'w') + "\rz\r", 20,
       {{std::string(20, 'w'), true}, {std::string(10, 'w'), false}, {"z", false}}},
      {"one leading blank dropped after a wrap", "aaaa  bbbb\rz\r", 5,
       {{"aaaa ", true}, {"bbbb", false}, {"z", false}}},
      {"LF and soft breaks vanish", "ab\ncd\x8D" "ef\r\nz\r", 79, {{"abcdef", false}, {"z", false}}},
      {"leading blank of a CR line stays", " lead\rz\r", 79, {{" lead", false}, {"z", false}}},
      {"width above 255 is 255", std::string(300, 'q') + "\rz\r", 1000,
       {{std::string(255, 'q'), true}, {std::string(45, 'q'), false}, {"z", false}}},
      {"a line ended by the text end is not wrapped", "abcdefghij", 10, {{"abcdefghij", false}}},
  };
  for (const auto& c : cases) {
    Load(c.text);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      EXPECT_EQ(area->ReadTextLine(c.width).str(), c.steps[i].line) << c.name << " #" << i;
      EXPECT_EQ(area->LineWasWrapped(), c.steps[i].wrapped) << c.name << " #" << i;
    }
    // Each steps list must therefore cover its text completely; a missing last step shows up here.
    EXPECT_TRUE(area->AtTextEnd()) << c.name;
  }
}

TEST_F(LineReader, EndRewindAndWidthZero) {
  Load("first\rsecond\r");
  EXPECT_EQ(area->ReadTextLine(0).str(), "");
  // Width 0 returns an empty line without consuming anything, so a caller looping until the end of
  // the text would never get there.
  EXPECT_EQ(area->GetTextPosition(), 190);
  EXPECT_EQ(area->ReadTextLine(79).str(), "first");
  EXPECT_EQ(area->ReadTextLine(79).str(), "second");
  EXPECT_TRUE(area->AtTextEnd());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(area->ReadTextLine(79).str(), "");
  EXPECT_TRUE(area->AtTextEnd());
  // Rewinding clears the end flag as well as the position, so reading can start again.
  area->RewindText();
  EXPECT_FALSE(area->AtTextEnd());
  EXPECT_EQ(area->ReadTextLine(79).str(), "first");
}

TEST_F(LineReader, EmptyTextEndsAtOnce) {
  Load("");
  EXPECT_EQ(area->ReadTextLine(79).str(), "");
  EXPECT_TRUE(area->AtTextEnd());
}

TEST_F(LineReader, SetTextPositionKeepsTheEndFlag) {
  Load("one\rtwo\r");
  EXPECT_EQ(area->ReadTextLine(79).str(), "one");
  EXPECT_EQ(area->ReadTextLine(79).str(), "two");
  ASSERT_TRUE(area->AtTextEnd());
  // Unlike RewindText, this moves the position only. The end flag stays set, and while it is set
  // reading returns empty lines even though text lies ahead.
  area->SetTextPosition(190);
  EXPECT_TRUE(area->AtTextEnd());
  EXPECT_EQ(area->ReadTextLine(79).str(), "");
}

// Characters come through NextTextChar, so a derived area can supply them.
class UpperCaseArea : public storedmsg::StoredMsgArea {
 public:
  using StoredMsgArea::StoredMsgArea;
  // Lower-case ASCII letters lie 32 above their capitals, so a (97) becomes A (65). Other bytes
  // pass unchanged, including the CR that ends a line.
  std::uint8_t NextTextChar() override {
    std::uint8_t c = StoredMsgArea::NextTextChar();
    return (c >= 'a' && c <= 'z') ? static_cast<std::uint8_t>(c - 32) : c;
  }
};

TEST(LineReaderDispatch, ReadsThroughTheInterface) {
  ScratchDir dir;
  RawMessage m;
  m.Text("shout\rtopt 4\r");
  WriteFile(dir / "2.MSG", m.Terminated());
  auto* area = new UpperCaseArea(new storedmsg::StoredMsgRecord);
  area->SetAreaPath(Text(dir.str()));
  area->SetMessageNumber(2);
  area->ReadMessage();
  EXPECT_EQ(area->ReadTextLine(79).str(), "SHOUT");
  support::NetAddress dest;
  area->GetDestAddress(dest);
  // The file holds topt in small letters. GetDestAddress takes its characters through the replaced
  // method too, so it sees TOPT 4 and sets point 4.
  EXPECT_EQ(dest.point, 4);
  area->Release(true);
}

}  // namespace
}  // namespace msgarea_test
