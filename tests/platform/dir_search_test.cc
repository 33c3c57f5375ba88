/*
 * Exercises the DOS-style directory search: which kinds of entry an attribute mask lets through,
 * what attributes and sizes come back, and which codes end a search. A fixture fills a temporary
 * directory with differing entries, and a helper drives FindFirst and then FindNext until a
 * nonzero code, gathering names and attributes. Later tests write their files first and then put a
 * faulty file system in place, to count host calls or to make a directory read fail.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/file_util.h"
#include "common/temp_dir.h"
#include "platform/dos_files.h"
#include "common/faulty_file_system.h"

namespace {

namespace fs = std::filesystem;
using platform::DirSearch;
using test_common::TempDir;
using test_common::WriteFile;

// The map sorts names by byte, so the result can be compared with a fixed list whatever order the
// directory is read in. A search that fails gives an empty map, just as one without a match does.
std::map<std::string, std::uint8_t> Found(const std::string& pattern, std::uint8_t mask,
                                          bool wantSize = false) {
  std::map<std::string, std::uint8_t> found;
  DirSearch s;
  for (auto rc = s.FindFirst(pattern, mask, wantSize); rc == 0; rc = s.FindNext())
    found[s.Current().name] = s.Current().attr;
  return found;
}

// Binding is what creates the entry, and closing the descriptor leaves it in the directory. A
// failed ASSERT returns from this helper alone; the caller goes on.
void MakeSocket(const fs::path& p) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path is a small fixed array, so a long temporary path must stop here, before the strcpy;
  // "less than" keeps room for the terminating zero.
  ASSERT_LT(p.string().size(), sizeof(addr.sun_path));
  std::strcpy(addr.sun_path, p.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  close(fd);
}

/// One entry of every kind the masks tell apart, all matching "MSG.*".
class MaskFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(t / "1.MSG", "plain");
    WriteFile(t / "2.msg", "ro");
    fs::permissions(t / "2.msg", fs::perms::owner_write | fs::perms::group_write |
                                     fs::perms::others_write, fs::perm_options::remove);
    WriteFile(t / ".3.MSG", "hidden");
    fs::create_directory(t / "DIR.MSG");
    ASSERT_EQ(mkfifo((t / "FIFO.MSG").c_str(), 0644), 0);
    MakeSocket(t / "SOCK.MSG");
    fs::create_symlink(t / "1.MSG", t / "LNK.MSG");
    // Matches the pattern but leads nowhere, so no mask below may list it, not even 0x3F.
    fs::create_symlink(t / "nowhere", t / "DANGLE.MSG");
    fs::create_symlink(t / "DIR.MSG", t / "DLNK.MSG");
    WriteFile(t / "OTHER.TXT", "not matched");
  }
  TempDir t;
};

TEST_F(MaskFixture, MasksSelectKindsOfEntry) {
  using Names = std::vector<std::string>;
  struct Case { std::uint8_t mask; Names want; };
  // Bit 0x02 adds hidden entries, 0x04 the FIFO and the socket, 0x10 directories; 0x01 and 0x20
  // change nothing. So 0x23 lists what 0x21 does plus ".3.MSG". A link is listed as the kind it
  // leads to: DLNK.MSG comes with the directories.
  const Case cases[] = {
      {0x00, {"1.MSG", "2.msg", "LNK.MSG"}},  // read-only and ordinary files always
      {0x20, {"1.MSG", "2.msg", "LNK.MSG"}},
      {0x21, {"1.MSG", "2.msg", "LNK.MSG"}},
      {0x23, {".3.MSG", "1.MSG", "2.msg", "LNK.MSG"}},
      {0x24, {"1.MSG", "2.msg", "FIFO.MSG", "LNK.MSG", "SOCK.MSG"}},
      {0x30, {"1.MSG", "2.msg", "DIR.MSG", "DLNK.MSG", "LNK.MSG"}},
      {0x3F, {".3.MSG", "1.MSG", "2.msg", "DIR.MSG", "DLNK.MSG", "FIFO.MSG", "LNK.MSG",
              "SOCK.MSG"}},
  };
  for (const Case& c : cases) {
    Names got;
    for (const auto& [name, attr] : Found(t.str() + "/*.MSG", c.mask)) got.push_back(name);
    EXPECT_EQ(got, c.want) << "mask " << int(c.mask);
  }
}

TEST_F(MaskFixture, AttributesOfEachKind) {
  const auto found = Found(t.str() + "/*.MSG", 0x3F, /*wantSize=*/true);
  EXPECT_EQ(found.at("1.MSG"), platform::kAttrArchive);
  EXPECT_EQ(found.at("2.msg"), platform::kAttrArchive | platform::kAttrReadOnly);
  EXPECT_EQ(found.at(".3.MSG"), platform::kAttrArchive | platform::kAttrHidden);
  EXPECT_EQ(found.at("DIR.MSG"), platform::kAttrDirectory);
  EXPECT_EQ(found.at("FIFO.MSG"), platform::kAttrSystem);
  EXPECT_EQ(found.at("SOCK.MSG"), platform::kAttrSystem);
  EXPECT_EQ(found.at("LNK.MSG"), platform::kAttrArchive);  // the link's target counts
  EXPECT_EQ(found.count("DANGLE.MSG"), 0u);
}

// The sizes are the lengths of the fixture's texts, 5 for "plain" and 2 for "ro". The second
// FindFirst starts a new search on the same object.
TEST_F(MaskFixture, SizesWhenAsked) {
  DirSearch s;
  ASSERT_EQ(s.FindFirst(t.str() + "/1.MSG", 0x20, true), 0);
  EXPECT_EQ(s.Current().size, 5);
  EXPECT_EQ(fs::path(s.Current().hostPath), t / "1.MSG");
  ASSERT_EQ(s.FindFirst(t.str() + "/2.*", 0x20, true), 0);
  EXPECT_EQ(s.Current().size, 2);
}

// A name without wildcards gets no exemption: 0x23 lacks 0x10 for the directory and 0x04 for the
// FIFO, so both give 18, and ".3.msg" is found once 0x02 is in the mask.
TEST_F(MaskFixture, PlainNameIsJudgedByTheMaskToo) {
  DirSearch s;
  EXPECT_EQ(s.FindFirst(t.str() + "/dir.msg", 0x23), 18);
  EXPECT_EQ(s.FindFirst(t.str() + "/fifo.msg", 0x23), 18);
  EXPECT_EQ(s.FindFirst(t.str() + "/.3.msg", 0x21), 18);
  EXPECT_EQ(s.FindFirst(t.str() + "/.3.msg", 0x23), 0);
  EXPECT_EQ(s.FindFirst(t.str() + "/DANGLE.MSG", 0x3F), 18);
  EXPECT_EQ(s.FindNext(), 18);
}

// A directory part that is missing, or that names a plain file, gives 3; a directory that exists
// but holds no match gives 18.
TEST(DirSearch, MissingDirectoryIs3EmptyMatchIs18) {
  TempDir t;
  WriteFile(t / "file", "x");
  DirSearch s;
  EXPECT_EQ(s.FindFirst(t.str() + "/NONE/*.MSG", 0x21), 3);
  EXPECT_EQ(s.FindFirst(t.str() + "/FILE/*.MSG", 0x21), 3);
  EXPECT_EQ(s.FindFirst(t.str() + "/*.MSG", 0x21), 18);
  EXPECT_EQ(s.FindNext(), 18);
}

TEST(DirSearch, DirectoryTypeAnswersTheMaskWithoutStat) {
  TempDir t;
  for (int i = 1; i <= 50; ++i) WriteFile(t / (std::to_string(i) + ".msg"), "x");
  fs::create_directory(t / "sub.msg");
  test_common::FaultyFileSystem faulty;
  EXPECT_EQ(Found(t.str() + "/*.MSG", 0x21).size(), 50u);
  // One stat for the directory itself; none per entry (the d_type answers).
  EXPECT_LE(faulty.Calls(test_common::FsCall::kStat), 1u);
  // Starts the count afresh, so the second search is measured alone: a size needs a stat for each
  // of the 50 matches, and the directory's own makes 51.
  faulty.ResetCounts();
  EXPECT_EQ(Found(t.str() + "/*.MSG", 0x21, /*wantSize=*/true).size(), 50u);
  EXPECT_GE(faulty.Calls(test_common::FsCall::kStat), 51u);
}

TEST(DirSearch, ReadErrorEndsTheSearchWithItsCode) {
  TempDir t;
  for (int i = 1; i <= 3; ++i) WriteFile(t / (std::to_string(i) + ".msg"), "x");
  test_common::FaultyFileSystem faulty;
  faulty.FailAt(2, EIO, test_common::FsCall::kReadDir);
  DirSearch s;
  ASSERT_EQ(s.FindFirst(t.str() + "/*.MSG", 0x21), 0);
  // The first match has been handed out before the failed read shows. EIO then comes back as 100,
  // and the search is over, so a further call gives 18 and not the error again.
  EXPECT_EQ(s.FindNext(), 100);
  EXPECT_EQ(s.FindNext(), 18);
}

}  // namespace
