// Navigation and scanning: seeks, searches for mail to a name, counting,
// missing files, deleting and rewriting.

#include <string>

#include "area_fixture.h"
#include "storedmsg/msg_header.h"

namespace msgarea_test {
namespace {

using support::Text;

// Each test runs on its own scratch directory with an area opened on it. The helpers plant message
// files behind the area's back, and the tests then read the area's answers through its current
// number, where 0 stands for no message found.
class Navigation : public ::testing::Test {
 protected:
  // Writes a minimal message file under exactly the given name, so a test controls spelling and
  // case. The addressee goes to offset 36, and bit 0x0004 of the word at 186 marks the message as
  // received.
  void Put(const std::string& name, const std::string& to = "", bool received = false) {
    RawMessage m;
    m.Field(36, to).Word(186, received ? 0x0004 : 0);
    WriteFile(dir / name, m.Terminated());
  }
  // Takes a member pointer so that one helper serves both directions. The start number is set
  // first because a step works from the current number, and no file need exist for it.
  std::int32_t After(void (msgarea::MessageArea::*step)(), std::int32_t from) {
    area->SetMessageNumber(from);
    (area.get()->*step)();
    return area->MessageNumber();
  }
  std::int32_t Seek(std::int32_t n) {
    area->SeekMessage(n);
    return area->MessageNumber();
  }
  ScratchDir dir;
  // Must stay below dir: members are initialised in order of declaration and this initialiser
  // reads dir. Destruction runs the other way, so the area goes before its directory.
  AreaPtr area = OpenArea(dir.str());
};

TEST_F(Navigation, SeeksOverOneTwoFive) {
  for (const char* n : {"1.MSG", "2.MSG", "5.MSG"}) Put(n);
  using A = msgarea::MessageArea;
  // A seek lands on the lowest number at or above the one asked for: 3 has no file, so 5 is taken,
  // while 6 has nothing above it and gives 0.
  EXPECT_EQ(Seek(3), 5);
  EXPECT_EQ(Seek(0), 1);
  EXPECT_EQ(Seek(1), 1);
  EXPECT_EQ(Seek(6), 0);
  EXPECT_FALSE(area->SeekFound());
  EXPECT_EQ(After(&A::SeekNext, 5), 0);
  EXPECT_EQ(After(&A::SeekNext, 2), 5);
  EXPECT_EQ(After(&A::SeekNext, -7), 1);
  EXPECT_EQ(After(&A::SeekPrevious, 5), 2);
  EXPECT_EQ(After(&A::SeekPrevious, 1), 0);
  EXPECT_EQ(After(&A::SeekPrevious, 1000), 5);
  // Stepping past the ends of the 32-bit range wraps as 32-bit arithmetic does.
  EXPECT_EQ(After(&A::SeekNext, 2147483647), 1);
  // Previous from the lowest value wraps to 2147483647, so the highest message, 5, is found. The
  // value is written as a subtraction because 2147483648 does not fit an int literal.
  EXPECT_EQ(After(&A::SeekPrevious, -2147483647 - 1), 5);
  EXPECT_EQ(area->CountMessages(), 3);
}

TEST_F(Navigation, EmptyAndMissingAreas) {
  // The directory is never created, so every answer below must be the same for an absent directory
  // as for an empty one.
  AreaPtr missing = OpenArea((dir / "gone").string());
  for (AreaPtr* a : {&area, &missing}) {
    (*a)->SeekMessage(1);
    EXPECT_FALSE((*a)->SeekFound());
    (*a)->SetMessageNumber(3);
    (*a)->SeekPrevious();
    EXPECT_EQ((*a)->MessageNumber(), 0);
    (*a)->FindFirstFor("a", "b");
    EXPECT_FALSE((*a)->FindFound());
    EXPECT_EQ((*a)->CountMessages(), 0);
  }
}

TEST_F(Navigation, WhichNamesAreMessages) {
  Put("0.MSG");
  Put("007.MSG", "Seven");
  Put("ABC.MSG");
  Put("12A.MSG");
  Put("-3.msg");
  Put("70000.Msg");
  Put(".9.MSG");
  Put("LastRead");
  fs::create_directory(dir / "11.MSG");
  // Left out are ABC and 12A, which are not numbers, the dot name, LastRead, and 11.MSG, which is
  // a directory.
  EXPECT_EQ(area->CountMessages(), 4) << "0, 007, -3 and 70000";
  EXPECT_EQ(Seek(1), 7) << "0 is never reached by stepping";
  area->ReadMessage();
  EXPECT_EQ(area->GetToName().str(), "") << "reading looks for 7.MSG, not 007.MSG";
  EXPECT_TRUE(area->MessageMissing());
  // Going from 7 straight to 70000 also shows that the directory 11.MSG is no stop for stepping.
  EXPECT_EQ(After(&msgarea::MessageArea::SeekNext, 7), 70000);
  EXPECT_EQ(Seek(-10), -3);
}

TEST_F(Navigation, HiddenFilesAreInvisibleToScans) {
  // Hidden here means a name that begins with a dot (the writer's temp files).
  Put("2.MSG");
  Put(".9.MSG");
  Put(".3.msg");
  EXPECT_EQ(area->CountMessages(), 1);
  EXPECT_EQ(Seek(3), 0);
  area->SetMessageNumber(9);
  EXPECT_TRUE(area->MessageMissing()) << ".9.MSG is not the file of message 9";
  area->SetMessageNumber(2);
  EXPECT_FALSE(area->MessageMissing());
  area->SetMessageNumber(7);
  EXPECT_TRUE(area->MessageMissing());
  EXPECT_TRUE(area->SeekFound()) << "a number without a file is still current";
}

TEST_F(Navigation, FindFirstForAndFindNextFor) {
  Put("2.MSG", "ann smith");
  Put("3.MSG", "Bob");
  Put("4.MSG", "ANN SMITH", true);  // received: passed over
  Put("5.MSG", "Ann Smith");
  Put("6.MSG", "");
  Put("8.MSG", "BOB");
  // Either name may match and case does not count: 2 and 5 match the first name, 3 and 8 the
  // second. Message 4 is passed over as received and 6 has an empty addressee.
  area->FindFirstFor("Ann Smith", "bob");
  std::vector<std::int32_t> found;
  // The size limit ends the loop should the search keep returning hits; the comparison below then
  // fails instead of the test hanging.
  while (area->FindFound() && found.size() < 10) {
    found.push_back(area->MessageNumber());
    EXPECT_TRUE(area->GetToName().size() > 0) << "the hit is loaded";
    area->FindNextFor();
  }
  EXPECT_EQ(found, (std::vector<std::int32_t>{2, 3, 5, 8}));

  area->FindFirstFor("Nobody", "");
  EXPECT_EQ(area->MessageNumber(), 6) << "an empty name finds an empty to field";
  area->FindNextFor();
  EXPECT_FALSE(area->FindFound());
}

TEST_F(Navigation, DeleteMessage) {
  Put("4.msg");
  area->SetMessageNumber(4);
  area->DeleteMessage();
  EXPECT_FALSE(fs::exists(dir / "4.msg"));
  // Deleting leaves the current number alone, so the second delete aims at the same, now absent,
  // message.
  EXPECT_EQ(area->MessageNumber(), 4);
  area->DeleteMessage();  // nothing there: nothing happens
  Put("5.MSG");
  fs::permissions(dir / "5.MSG", fs::perms::owner_read);
  area->SetMessageNumber(5);
  area->DeleteMessage();
  EXPECT_TRUE(fs::exists(dir / "5.MSG")) << "a read-only message is not erased";
}

TEST_F(Navigation, RewriteStoresTheWholeLoadedMessage) {
  RawMessage m;
  m.Field(0, "Writer").Field(36, "Reader").Word(186, 0x8201);  // bits without setters too
  m.Text("line one\rline two\r");
  WriteFile(dir / "3.MSG", m.Terminated());
  area->SetMessageNumber(3);
  area->ReadMessage();
  EXPECT_EQ(area->ReadTextLine(79).str(), "line one");  // the read position is no guide
  area->SetReceived(true);
  area->RewriteMessage();
  RawMessage want = m;
  // Only the received bit is added: 0x8201 | 0x0004 = 0x8205. Everything else must come back byte
  // for byte, including the second line, which was never read.
  want.Word(186, 0x8205);
  EXPECT_EQ(ReadFile(dir / "3.MSG"), want.Terminated());
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"3.MSG"}) << "same name, no temp left";
}

TEST_F(Navigation, RewriteOfAComposedMessageWritesThroughTheTextPosition) {
  area->StartNewMessage();
  area->SetSubject("composed");
  area->AddTextLine("body");
  area->SetMessageNumber(12);
  area->RewriteMessage();
  // No file of message 12 existed, so there is no spelling to keep and the new file gets the
  // lower-case name.
  Bytes file = ReadFile(dir / "12.msg");
  // 190 header bytes, four letters, the CR and the closing 0 make 196. The length given to the
  // string below keeps that 0, which would otherwise end the literal.
  ASSERT_EQ(file.size(), 196u);
  EXPECT_EQ(std::string(file.begin() + 190, file.end()), std::string("body\r\0", 6));
}

TEST_F(Navigation, RewriteLeavesAReadOnlyMessageAlone) {
  Put("3.MSG", "original");
  Bytes before = ReadFile(dir / "3.MSG");
  fs::permissions(dir / "3.MSG", fs::perms::owner_read);
  area->SetMessageNumber(3);
  area->ReadMessage();
  // Changes the loaded message so that a rewrite that did go through would alter the bytes
  // compared below.
  area->SetToName("changed");
  area->RewriteMessage();
  EXPECT_EQ(ReadFile(dir / "3.MSG"), before);
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"3.MSG"});
}

TEST_F(Navigation, RewriteIntoAMissingDirectoryDoesNothing) {
  AreaPtr missing = OpenArea((dir / "gone").string());
  missing->StartNewMessage();
  missing->SetMessageNumber(2);
  missing->RewriteMessage();
  EXPECT_FALSE(fs::exists(dir / "gone"));
}

}  // namespace
}  // namespace msgarea_test
