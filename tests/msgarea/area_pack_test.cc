// PackArea beside another program that takes a name in the packed range:
// the message whose new name was taken stays where it was, whole, and the
// links follow where each message really went.

#include <gtest/gtest.h>

#include <string>

#include "area_fixture.h"
#include "common/forwarding_file_system.h"
#include "storedmsg/area_pack.h"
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

}  // namespace
}  // namespace msgarea_test
