// Last-read pointers in the area's "LastRead" file.

#include <fcntl.h>
#include <unistd.h>

#include "area_fixture.h"
#include "storedmsg/stored_msg_area.h"

namespace msgarea_test {
namespace {

// Checks the file of last-read pointers, which holds one 16-bit little-endian message number per
// user at byte offset twice the user's index. The tests set and get pointers through the area and
// compare the file's bytes, so both the layout and the way the file is found are pinned down.
// Setting reports nothing to the caller here; where it cannot work, the tests look for an
// unchanged directory and a pointer that reads as before or as 0. The last test binds the area to
// an open directory descriptor instead of a path.
class LastRead : public ::testing::Test {
 protected:
  // The layer creates the file under the lower-case name; any case is found.
  fs::path File() const { return dir / "lastread"; }
  // Declared before the area, whose initializer uses its path; members are initialized in the
  // order of their declaration.
  ScratchDir dir;
  AreaPtr area = OpenArea(dir.str());
};

// A read must not create the file, hence the look at the directory afterwards.
TEST_F(LastRead, MissingFileReadsZeroAndStaysMissing) {
  EXPECT_EQ(area->GetLastRead(0), 0);
  EXPECT_EQ(area->GetLastRead(1000), 0);
  EXPECT_TRUE(Entries(dir.path()).empty());
}

// User 3 has bytes 6 and 7, so users 0 to 2 are filled with zeros in front. User 4 lies past the
// end and reads as 0.
TEST_F(LastRead, SettingCreatesTheFileWithZerosBefore) {
  area->SetLastRead(3, 120);
  EXPECT_EQ(ReadFile(File()), (Bytes{0, 0, 0, 0, 0, 0, 120, 0}));
  EXPECT_EQ(area->GetLastRead(3), 120);
  EXPECT_EQ(area->GetLastRead(1), 0);
  EXPECT_EQ(area->GetLastRead(4), 0);
}

// For user 2 the entry starts at byte 4. A file of 3 bytes gets a 0 at byte 3 before 300 is stored
// as 44, 1 (44 + 256). 70000 is cut to 4464, which is 0x1170 and stored as 0x70, 0x11.
TEST_F(LastRead, EntriesOfExistingFiles) {
  struct Case {
    const char* name;
    Bytes before;
    std::int32_t user;
    std::int32_t number;
    Bytes after;
  } cases[] = {
      {"inside: only its two bytes change", Bytes(10, 9), 1, 5, {9, 9, 5, 0, 9, 9, 9, 9, 9, 9}},
      {"short file is extended with zeros", {7, 7, 7}, 2, 300, {7, 7, 7, 0, 44, 1}},
      {"number modulo 65536", {}, 0, 70000, {0x70, 0x11}},
  };
  for (const auto& c : cases) {
    WriteFile(File(), c.before);
    area->SetLastRead(c.user, c.number);
    EXPECT_EQ(ReadFile(File()), c.after) << c.name;
    EXPECT_EQ(area->GetLastRead(c.user), c.number & 0xFFFF) << c.name;
  }
}

TEST_F(LastRead, AnExistingFileInAnyCaseIsTheOneUsed) {
  WriteFile(dir / "LastRead", Bytes{1, 0, 2, 0});
  EXPECT_EQ(area->GetLastRead(1), 2);
  area->SetLastRead(2, 3);
  // A write that missed the other spelling would leave a second file, "lastread", beside this one.
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"LastRead"});
  EXPECT_EQ(ReadFile(dir / "LastRead"), (Bytes{1, 0, 2, 0, 3, 0}));
}

// The file has 9 bytes, so entry 4 has its low byte 0xFF but no high byte. Half an entry must not
// come out as 255.
TEST_F(LastRead, AnEntryNeedsBothItsBytes) {
  WriteFile(File(), Bytes{0, 0, 0, 0, 0, 0, 0x34, 0x12, 0xFF});
  EXPECT_EQ(area->GetLastRead(3), 0x1234);
  EXPECT_EQ(area->GetLastRead(4), 0) << "entry 4 needs 10 bytes";
}

// Twice 2147483647 is 4294967294, too large for a signed 32-bit offset. Neither index may create a
// file.
TEST_F(LastRead, IndexesWithoutAnEntry) {
  area->SetLastRead(-1, 5);
  area->SetLastRead(2147483647, 5);  // beyond 32-bit positions
  EXPECT_TRUE(Entries(dir.path()).empty());
  EXPECT_EQ(area->GetLastRead(-1), 0);
  EXPECT_EQ(area->GetLastRead(2147483647), 0);
}

// Entry 0 would be overwritten in place and entry 3 would extend the file; both ways of writing
// are refused without a trace.
TEST_F(LastRead, ReadOnlyFileIsLeftAsItIs) {
  WriteFile(File(), Bytes{1, 0});
  fs::permissions(File(), fs::perms::owner_read);
  area->SetLastRead(0, 9);
  area->SetLastRead(3, 9);
  EXPECT_EQ(ReadFile(File()), (Bytes{1, 0}));
  EXPECT_EQ(area->GetLastRead(0), 1);
}

// The pointer file is the area's own: a link in its place, to a file
// elsewhere or to nowhere, is not written through (nor created at its end).
TEST_F(LastRead, ALinkInPlaceOfThePointerFileIsNotWrittenThrough) {
  ScratchDir elsewhere;
  WriteFile(elsewhere / "pointers", Bytes{7, 0, 7, 0});
  for (const char* target : {"pointers", "none"}) {
    SCOPED_TRACE(target);
    // Removes the link of the previous pass, not the file it points to. On the first pass there is
    // nothing to remove, which is no error.
    fs::remove(File());
    fs::create_symlink(elsewhere / target, File());
    area->SetLastRead(0, 9);
    // Entry 40 lies beyond the four bytes of the target, so extending through the link is tried as
    // well as overwriting.
    area->SetLastRead(40, 9);
    EXPECT_EQ(ReadFile(elsewhere / "pointers"), (Bytes{7, 0, 7, 0}));
    EXPECT_FALSE(fs::exists(elsewhere / "none"));
    EXPECT_TRUE(fs::is_symlink(File()));
  }
}

// Setting a pointer may create the file but not the directory it belongs in.
TEST_F(LastRead, MissingDirectoryIsSilent) {
  AreaPtr missing = OpenArea((dir / "gone").string());
  missing->SetLastRead(0, 9);
  EXPECT_EQ(missing->GetLastRead(0), 0);
  EXPECT_FALSE(fs::exists(dir / "gone"));
}

// An area bound to a directory its owner holds open keeps its pointers
// there, whatever its path and the current directory hold.
TEST(LastReadInAHeldDirectory, IsReachedThroughTheDescriptorAlone) {
  struct Case {
    const char* what;
    const char* existing;  // the file there before, or none
    Bytes before;
    const char* file;      // the file used
    Bytes after;
  } cases[] = {
      {"a file of another case is the one used", "LastRead", {1, 0, 2, 0}, "LastRead",
       {1, 0, 2, 0, 0, 0, 44, 1}},
      {"none yet: lastread is created", nullptr, {}, "lastread", {0, 0, 0, 0, 0, 0, 44, 1}},
  };
  const fs::path cwd = fs::current_path();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir held, decoy;
    if (c.existing) WriteFile(held / c.existing, c.before);
    // The decoy's entries are 9, a value no case expects, so a read that went by the path would
    // show.
    WriteFile(decoy / "LastRead", Bytes{9, 0, 9, 0});
    const int fd = ::open(held.str().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    {
      auto* record = new storedmsg::StoredMsgRecord;
      // The descriptor names one directory while the path and the current directory name another,
      // so the three can be told apart.
      record->heldDir = fd;
      storedmsg::StoredMsgArea area(record);
      area.SetAreaPath(support::Text(decoy.str()));
      fs::current_path(decoy.path());
      EXPECT_EQ(area.GetLastRead(1), c.existing ? 2 : 0);
      area.SetLastRead(3, 300);
      EXPECT_EQ(area.AreaStatus(), 0);
      EXPECT_EQ(area.GetLastRead(3), 300);
      // The current directory is restored before the decoy goes out of scope. The block ends next,
      // so the area is gone before its descriptor is closed.
      fs::current_path(cwd);
    }
    ::close(fd);
    EXPECT_EQ(Entries(held.path()), std::vector<std::string>{c.file});
    EXPECT_EQ(ReadFile(held / c.file), c.after);
    EXPECT_EQ(Entries(decoy.path()), std::vector<std::string>{"LastRead"});
    EXPECT_EQ(ReadFile(decoy / "LastRead"), (Bytes{9, 0, 9, 0}));
  }
}

}  // namespace
}  // namespace msgarea_test
