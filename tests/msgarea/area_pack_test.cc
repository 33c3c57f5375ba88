// PackArea beside another program that takes a name in the packed range:
// the message whose new name was taken stays where it was, whole, and the
// links follow where each message really went. A pack of a directory
// held open, which reaches nothing by path. And a failed pack that tells
// whether it left anything for the next one to finish.

#include <fcntl.h>
#include <cerrno>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "area_fixture.h"
#include "common/faulty_file_system.h"
#include "common/forwarding_file_system.h"
#include "storedmsg/area_directory.h"
#include "storedmsg/area_pack.h"
#include "storedmsg/pack_journal.h"
#include "storedmsg/stored_msg_area.h"
#include "platform/context.h"

namespace msgarea_test {
namespace {

std::string Message(const std::string& subject, std::uint16_t replyTo, std::uint16_t nextReply) {
  RawMessage m;
  m.Field(72, subject).Word(184, replyTo).Word(188, nextReply).Text("text of " + subject + "\r");
  const Bytes b = m.Terminated();
  return std::string(b.begin(), b.end());
}

/// Another program writes `name` just before the pack moves a file there.
class TakesANameFirst : public test_common::ForwardingFileSystem {
 public:
  TakesANameFirst(std::string dir, std::string name) : dir_(std::move(dir)), name_(std::move(name)) {}
  int RenameNoReplace(int d, const std::string& from, const std::string& to) override {
    if (to == name_ && !done_) {
      done_ = true;
      WriteFile(fs::path(dir_) / name_, std::string("someone else's"));
    }
    return ForwardingFileSystem::RenameNoReplace(d, from, to);
  }

 private:
  std::string dir_, name_;
  bool done_ = false;
};

std::string Read(const fs::path& p) { return test_common::ReadFileText(p); }

TEST(PackBesideAnotherProgram, ANewNameTakenMeanwhileLeavesThatMessageWhereItWas) {
  ScratchDir area;
  WriteFile(area.path() / "3.msg", Message("three", 0, 9));
  WriteFile(area.path() / "5.msg", Message("five", 3, 0));
  WriteFile(area.path() / "9.msg", Message("nine", 5, 3));
  TakesANameFirst files(area.str(), "3.msg");  // the name 5.msg is to get
  platform::FileSystem* was = platform::InstallFileSystem(&files);
  storedmsg::PackReport report;
  const auto rc = storedmsg::PackArea(storedmsg::StoredAreaPath(support::Text(area.str())).str(), false, &report);
  platform::InstallFileSystem(was);

  EXPECT_EQ(rc, 0) << report.failedStep;
  EXPECT_EQ(report.stayed, 1);
  EXPECT_EQ(Entries(area.path()), (std::vector<std::string>{"2.msg", "3.msg", "4.msg", "5.msg"}));
  EXPECT_EQ(Read(area.path() / "3.msg"), "someone else's");
  EXPECT_EQ(Read(area.path() / "2.msg"), Message("three", 0, 4));
  EXPECT_EQ(Read(area.path() / "5.msg"), Message("five", 2, 0));
  EXPECT_EQ(Read(area.path() / "4.msg"), Message("nine", 5, 2));
}

// A shift by one of twenty (3 to 22, no 2): the file of 11 is set aside
// and is to get 10 last, but another program takes 10.msg first. Its old
// name is the next one's by then, so it goes to the first free number
// above the packed ones, and the links follow it there.
TEST(PackBesideAnotherProgram, ANameTakenBeforeAFileSetAsideGetsItGoesAboveThePackedOnes) {
  ScratchDir area;
  for (int n = 3; n <= 22; ++n)
    WriteFile(area.path() / (std::to_string(n) + ".msg"),
              Message(std::to_string(n), static_cast<std::uint16_t>(n - 1), static_cast<std::uint16_t>(n + 1)));
  TakesANameFirst files(area.str(), "10.msg");
  platform::FileSystem* was = platform::InstallFileSystem(&files);
  storedmsg::PackReport report;
  const auto rc = storedmsg::PackArea(storedmsg::StoredAreaPath(support::Text(area.str())).str(), false, &report);
  platform::InstallFileSystem(was);

  EXPECT_EQ(rc, 0) << report.failedStep;
  EXPECT_EQ(report.stayed, 1);
  EXPECT_EQ(Read(area.path() / "10.msg"), "someone else's");
  EXPECT_EQ(Read(area.path() / "22.msg"), Message("11", 9, 11));
  EXPECT_EQ(Read(area.path() / "9.msg"), Message("10", 8, 22));
  EXPECT_EQ(Read(area.path() / "11.msg"), Message("12", 22, 12));
  EXPECT_EQ(Read(area.path() / "2.msg"), Message("3", 0, 3));
  EXPECT_EQ(Read(area.path() / "21.msg"), Message("22", 20, 0));
  std::vector<std::string> want;
  for (int n = 2; n <= 22; ++n) want.push_back(std::to_string(n) + ".msg");
  std::sort(want.begin(), want.end());
  EXPECT_EQ(Entries(area.path()), want) << "a file left under a hidden name, or a message lost";
}

// Files a killed pack set aside, its journal taken out by hand since (as
// a pack says to do with one it cannot trust): the next pack gives them
// message names again, in the order of their numbers, their own where
// free, else above the highest, and packs them with the rest.
TEST(PackAfterAJournalTakenOut, GivesTheFilesSetAsideMessageNamesAgain) {
  ScratchDir area;
  WriteFile(area.path() / "2.msg", Message("two", 0, 0));
  WriteFile(area.path() / ".msgarea-pack-aside.2", Message("aside for two", 0, 0));
  WriteFile(area.path() / ".msgarea-pack-aside.5", Message("aside for five", 0, 0));
  storedmsg::PackReport report;
  const auto rc = storedmsg::PackArea(storedmsg::StoredAreaPath(support::Text(area.str())).str(), false, &report);

  EXPECT_EQ(rc, 0) << report.failedStep;
  EXPECT_EQ(Entries(area.path()), (std::vector<std::string>{"2.msg", "3.msg", "4.msg"}));
  EXPECT_EQ(Read(area.path() / "2.msg"), Message("two", 0, 0));
  EXPECT_EQ(Read(area.path() / "3.msg"), Message("aside for two", 0, 0));
  EXPECT_EQ(Read(area.path() / "4.msg"), Message("aside for five", 0, 0));
}

/// Last-read entries, low byte first.
std::string Pointers(std::initializer_list<std::uint16_t> entries) {
  std::string out;
  for (std::uint16_t e : entries) out += {static_cast<char>(e & 0xFF), static_cast<char>(e >> 8)};
  return out;
}

TEST(PackOfAHeldDirectory, MovesMessagesLinksAndPointersThereAlone) {
  ScratchDir area, decoy;
  WriteFile(area.path() / "3.msg", Message("three", 0, 9));
  WriteFile(area.path() / "5.msg", Message("five", 3, 0));
  WriteFile(area.path() / "9.msg", Message("nine", 5, 3));
  WriteFile(area.path() / "LastRead", Pointers({5, 9, 4, 0}));
  // What a pack by path from the current directory would take instead.
  WriteFile(decoy.path() / "3.msg", Message("decoy", 0, 0));
  WriteFile(decoy.path() / "LastRead", Pointers({5}));
  const int fd = ::open(area.str().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  const fs::path cwd = fs::current_path();
  fs::current_path(decoy.path());
  storedmsg::PackReport report;
  int rc = -1;
  {
    storedmsg::AreaDirectory dir;
    dir.Adopt(fd);
    rc = storedmsg::PackArea(dir, false, &report);
  }
  fs::current_path(cwd);
  ::close(fd);

  EXPECT_EQ(rc, 0) << report.failedStep;
  EXPECT_EQ(report.moved, 3);
  EXPECT_EQ(report.pointersMoved, 3);
  EXPECT_EQ(Entries(area.path()), (std::vector<std::string>{"2.msg", "3.msg", "4.msg", "LastRead"}));
  EXPECT_EQ(Read(area.path() / "2.msg"), Message("three", 0, 4));
  EXPECT_EQ(Read(area.path() / "3.msg"), Message("five", 2, 0));
  EXPECT_EQ(Read(area.path() / "4.msg"), Message("nine", 3, 2));
  // Each to the new number of the highest message at or below it.
  EXPECT_EQ(Read(area.path() / "LastRead"), Pointers({3, 4, 2, 0}));
  EXPECT_EQ(Entries(decoy.path()), (std::vector<std::string>{"3.msg", "LastRead"}));
  EXPECT_EQ(Read(decoy.path() / "3.msg"), Message("decoy", 0, 0));
  EXPECT_EQ(Read(decoy.path() / "LastRead"), Pointers({5}));
}

// "Run it again to finish it" is for a pack whose journal stays: one
// refused before its journal was written has changed nothing.
TEST(PackThatFails, TellsWhetherItLeftAJournalToFinish) {
  struct Case {
    const char* what;
    const char* path;
    test_common::FsCall call;
    bool unfinished;
  };
  const Case cases[] = {
      {"the journal cannot be written", ".msgarea-pack.tmp", test_common::FsCall::kOpen, false},
      {"a move is refused", "5.msg", test_common::FsCall::kRenameNoReplace, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir area;
    WriteFile(area.path() / "3.msg", Message("three", 0, 5));
    WriteFile(area.path() / "5.msg", Message("five", 3, 0));
    const std::string path = storedmsg::StoredAreaPath(support::Text(area.str())).str();
    storedmsg::PackReport report;
    {
      test_common::FaultyFileSystem faulty;
      faulty.FailOnPath(c.path, EACCES, c.call);
      EXPECT_EQ(storedmsg::PackArea(path, false, &report), support::kAccessDenied) << report.failedStep;
    }
    EXPECT_EQ(report.unfinished, c.unfinished) << report.failedStep;
    EXPECT_EQ(fs::exists(area.path() / storedmsg::kPackJournalName), c.unfinished);
    if (!c.unfinished)
      EXPECT_EQ(Entries(area.path()), (std::vector<std::string>{"3.msg", "5.msg"})) << "nothing changed";
    ASSERT_EQ(storedmsg::PackArea(path, false, &report), 0) << report.failedStep;
    EXPECT_EQ(report.resumed, c.unfinished);
    EXPECT_EQ(Entries(area.path()), (std::vector<std::string>{"2.msg", "3.msg"}));
    EXPECT_EQ(Read(area.path() / "3.msg"), Message("five", 2, 0));
  }
}

}  // namespace
}  // namespace msgarea_test
