// The area object itself: construction, the area path, the fixed answers
// and dispatch through the interface.

#include <string>
#include <vector>

#include "area_fixture.h"
#include "failing_nothrow_new.h"
#include "msgbase/open_area.h"
#include "storedmsg/stored_msg_area.h"

namespace msgarea_test {
namespace {

using support::NetAddress;
using support::Text;

TEST(AreaObject, ConstructionYieldsNullWhenTheRecordCannotBeAllocated) {
  // The failure is chosen by size, so it hits the record's allocation and not some other one on
  // the way. It must be set up before the area is made.
  FailNextNothrowNew(sizeof(storedmsg::StoredMsgRecord));
  EXPECT_EQ(storedmsg::NewStoredMsgArea(), nullptr);
  EXPECT_FALSE(NothrowNewFailurePending()) << "the record's allocation was the one that failed";
  AreaPtr next(storedmsg::NewStoredMsgArea());
  ASSERT_TRUE(next) << "only the one allocation failed";
  // Text begins at offset 190, right behind the header, and that is where a new area's text
  // position stands.
  EXPECT_EQ(next->GetTextPosition(), 190);
  EXPECT_FALSE(next->LineWasWrapped());
}

TEST(AreaObject, AreaPathIsCutAndEndsInABackslash) {
  ScratchDir dir;
  struct Case {
    std::string path;
    std::string file;  // where a written message lands, relative to cwd
  } cases[] = {
      {"", "2.msg"},
      {dir.str(), (dir / "2.msg").string()},
      {dir.str() + "\\", (dir / "2.msg").string()},
      {dir.str() + "/", (dir / "2.msg").string()},
  };
  fs::path cwd = fs::current_path();
  // The empty path means the current directory, so that must be the scratch directory, or the
  // first case would write wherever the tests were started.
  fs::current_path(dir.path());
  for (const auto& c : cases) {
    AreaPtr area = OpenArea(c.path);
    area->StartNewMessage();
    // The first message written to an empty area gets number 2, hence 2.msg in every case.
    EXPECT_EQ(area->WriteMessage(), 0) << c.path;
    EXPECT_TRUE(fs::exists(c.file)) << c.path;
    // All four paths lead to the same directory. Without the removal, the next case would find
    // this file and pass even if its own message went elsewhere.
    fs::remove(c.file);
  }
  // Put back before dir goes out of scope, so the process does not stay in a directory that is
  // being removed, and later tests start from the usual place.
  fs::current_path(cwd);
}

TEST(AreaObject, LongPathsKeepTheirFirst110Characters) {
  ScratchDir dir;
  // A path of 120 characters whose first 110 name an existing directory.
  std::string base = dir.str() + "/";
  // Fills up to exactly 110 characters: a base of 30 gets 80 letters. The base must not be longer
  // than 110, because the subtraction is unsigned.
  std::string first = base + std::string(110 - base.size(), 'd');
  ASSERT_EQ(first.size(), 110u);
  fs::create_directories(first);
  // Everything after character 110, here /tail/xyz, is dropped, so the message lands in the
  // directory that exists.
  AreaPtr area = OpenArea(first + "/tail/xyz");
  area->StartNewMessage();
  EXPECT_EQ(area->WriteMessage(), 0);
  EXPECT_TRUE(fs::exists(fs::path(first) / "2.msg"));
}

TEST(AreaObject, FixedAnswersAndAliases) {
  AreaPtr area(storedmsg::NewStoredMsgArea());
  EXPECT_EQ(area->OpenArea(), 0);
  EXPECT_EQ(area->CloseArea(), 0);
  EXPECT_EQ(area->ConfigureArea(1, 2), 0);
  EXPECT_EQ(area->AreaStatus(), 0);
  EXPECT_TRUE(area->AreaProbeD());
  EXPECT_FALSE(area->AreaProbeA() || area->AreaProbeB() || area->AreaProbeC());
  area->SetAreaMode(true);
  area->SetScanFlag(true);
  // The three getters give the same number, and both found answers say merely that it is not 0. No
  // path is set and no file exists. 65536 shows that the number is not cut to 16 bits.
  for (std::int32_t n : {0, 7, -3, 65536}) {
    area->SetMessageNumber(n);
    EXPECT_EQ(area->MessageNumber(), n);
    EXPECT_EQ(area->CurrentNumber(), n);
    EXPECT_EQ(area->MessageIndex(), n);
    EXPECT_EQ(area->SeekFound(), n != 0);
    EXPECT_EQ(area->FindFound(), n != 0);
  }
}

// SetLastRead, RewriteMessage and DeleteMessage return nothing: AreaStatus
// tells how the last of them ended.
TEST(AreaObject, AreaStatusReportsTheLastChangeThatFailed) {
  using Step = void (*)(msgarea::MessageArea&);
  // These lambdas capture nothing, so they convert to the plain function pointers that the case
  // table holds.
  const Step storePointer = [](msgarea::MessageArea& a) { a.SetLastRead(1, 7); };
  const Step eraseReadOnly = [](msgarea::MessageArea& a) {
    a.SetMessageNumber(3);
    a.DeleteMessage();
  };
  const Step eraseWritable = [](msgarea::MessageArea& a) {
    a.SetMessageNumber(2);
    a.DeleteMessage();
  };
  const Step rewriteReadOnly = [](msgarea::MessageArea& a) {
    a.SetMessageNumber(3);
    a.ReadMessage();
    a.RewriteMessage();
  };
  struct Case {
    const char* what;
    bool readOnlyPointers;  // the lastread file is read-only
    std::vector<Step> steps;
    // In these cases 0 means the last change went through, 5 that a read-only file refused it, and
    // 2 that the message file was not there.
    std::uint16_t status;
  } cases[] = {
      {"nothing changed yet", false, {}, 0},
      {"a last-read number refused", true, {storePointer}, 5},
      {"a last-read number stored", false, {storePointer}, 0},
      {"a read-only message not erased", false, {eraseReadOnly}, 5},
      {"a read-only message not rewritten", false, {rewriteReadOnly}, 5},
      {"a message erased", false, {eraseWritable}, 0},
      {"a message that is gone", false, {eraseWritable, eraseWritable}, 2},
      {"a failure, then a success", true, {eraseReadOnly, eraseWritable}, 0},
      {"a success, then a failure", true, {eraseWritable, storePointer}, 5},
  };
  for (const Case& c : cases) {
    // A new directory for every case, since the steps erase messages and a case sets permissions.
    ScratchDir dir;
    WriteFile(dir / "2.msg", RawMessage().Terminated());
    WriteFile(dir / "3.msg", RawMessage().Terminated());
    fs::permissions(dir / "3.msg", fs::perms::owner_read);
    WriteFile(dir / "lastread", Bytes{1, 0, 2, 0});
    if (c.readOnlyPointers) fs::permissions(dir / "lastread", fs::perms::owner_read);
    AreaPtr area = OpenArea(dir.str());
    for (Step step : c.steps) step(*area);
    // Read once, after all steps: each change replaces the status of the one before, so a failure
    // followed by a success reads 0.
    EXPECT_EQ(area->AreaStatus(), c.status) << c.what;
  }
}

// Replacing one operation changes those built on it.
class TaggedArea : public storedmsg::StoredMsgArea {
 public:
  using StoredMsgArea::StoredMsgArea;
  void AddChar(std::uint8_t c) override { StoredMsgArea::AddChar(c == '\r' ? '|' : c); }
  std::int32_t MessageNumber() override { return 42; }
  bool SeekFound() override { return false; }
  // Claims the received bit for the word at 186 whatever the image holds; other words come from
  // the base class.
  std::uint16_t ReadImageWord(std::uint16_t index) override {
    return index == 186 ? 0x0004 : StoredMsgArea::ReadImageWord(index);
  }
};

TEST(AreaObject, OperationsCallEachOtherThroughTheInterface) {
  auto* area = new TaggedArea(new storedmsg::StoredMsgRecord);
  area->StartNewMessage();
  area->AddTextLine("a");
  area->SetDestAddress(NetAddress{0, 1, 2, 3});
  std::string text;
  for (std::int32_t i = 190; i < area->GetTextPosition(); ++i)
    text += static_cast<char>(area->ReadImageByte(static_cast<std::uint16_t>(i)));
  // The line a gives "a|". As its end is not a CR, the point line for SetDestAddress first adds
  // another line end, giving "a||", and then follows with its own.
  EXPECT_EQ(text, "a||\x01TOPT 3|") << "the new line test sees '|', not CR";
  EXPECT_EQ(area->CurrentNumber(), 42);
  EXPECT_EQ(area->MessageIndex(), 42);
  area->SetMessageNumber(5);
  // The number was just set to 5, which alone would count as found; the answer is false because it
  // comes through the replaced SeekFound.
  EXPECT_FALSE(area->FindFound());
  EXPECT_TRUE(area->IsReceived()) << "attribute tests read through ReadImageWord";
  area->Release(true);
}

}  // namespace
}  // namespace msgarea_test

namespace msgarea_test {
namespace {

// The area object of an area string is the one its type letter
// names: "F" a stored-message area whose path is the rest; a letter of no
// area type gives none.
TEST(AreaObject, TheTypeLetterOfAnAreaStringPicksTheAreaType) {
  ScratchDir dir;
  AreaPtr area = msgbase::MakeMessageArea(msgbase::ParseAreaSpec("F" + dir.str()));
  ASSERT_TRUE(area);
  area->StartNewMessage();
  area->SetToName("Ann");
  ASSERT_EQ(area->WriteMessage(), 0);
  EXPECT_TRUE(fs::exists(dir / "2.msg"));
  // Reads the message back by its number, which shows that the object made from the string both
  // writes and reads in that directory.
  area->SetMessageNumber(2);
  area->ReadMessage();
  EXPECT_EQ(area->GetToName(), Text("Ann"));
  // Neither letter gives an area object here, so callers must be ready for an empty pointer.
  for (const char* spec : {"J/tmp/base", "x"})
    EXPECT_FALSE(msgbase::MakeMessageArea(msgbase::ParseAreaSpec(spec))) << spec;
}

}  // namespace
}  // namespace msgarea_test
