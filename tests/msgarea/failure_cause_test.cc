// A host failure without a DOS twin (DOS code 31, "general failure", or
// the code a step gives every failure of its own) reaches the user as its
// cause in words, through the message-base layer the tools use: the errno
// and the step naming the file travel beside the unchanged code.

#include <cerrno>
#include <memory>
#include <string>

#include "area_fixture.h"
#include "common/faulty_file_system.h"
#include "msgbase/open_area.h"
#include "support/status.h"

namespace msgarea_test {
namespace {

using test_common::FsCall;

struct Case {
  const char* name;
  /// The operation, on an area holding message 5 as read (`read`).
  support::Status (*run)(msgbase::MessageBase& base, const msgbase::Fingerprint& read);
  /// The file whose calls of the kind fail, as the end of its path.
  const char* file;
  FsCall call;
  int err;
  support::ResultCode code;  // as before: the DOS code does not change
  const char* words;         // the errno's text, as a user reads it
};

support::Status ReadIt(msgbase::MessageBase& base, const msgbase::Fingerprint&) {
  return base.Read(5, {79}).status;
}
support::Status PostOne(msgbase::MessageBase& base, const msgbase::Fingerprint&) {
  msgbase::Message m;
  m.from = support::Text("Sysop");
  m.to = support::Text("All");
  m.body = {"hello"};
  return base.Post(m).status;
}
support::Status EraseIt(msgbase::MessageBase& base, const msgbase::Fingerprint& read) {
  return base.Erase(5, read);
}
support::Status SetLastRead(msgbase::MessageBase& base, const msgbase::Fingerprint&) {
  return base.SetLastRead({3, {}}, 5);
}

class FailureCause : public ::testing::TestWithParam<Case> {};

TEST_P(FailureCause, ReachesTheUserInWordsBesideItsCode) {
  const Case& c = GetParam();
  ScratchDir area;
  WriteFile(area / "5.msg",
            RawMessage().Field(0, "Sysop").Field(36, "All").Field(72, "Hi").Text("text\r").Terminated());
  // Installed first, so that it knows the area directory's path.
  test_common::FaultyFileSystem faulty;
  support::Result<std::unique_ptr<msgbase::MessageBase>> base =
      msgbase::OpenMessageBase(msgbase::HostArea(area.str()));
  ASSERT_TRUE(base.ok()) << base.status.Describe();
  support::Result<msgbase::Message> before = base.value->Read(5, {});
  ASSERT_TRUE(before.ok()) << before.status.Describe();

  faulty.FailOnPath(std::string("/") + c.file, c.err, c.call);
  const support::Status s = c.run(*base.value, before.value.fingerprint);
  faulty.FailOnPath("", 0);

  ASSERT_GT(faulty.Injected(), 0u) << "the fault never struck";
  EXPECT_EQ(s.code(), c.code) << s.Describe();
  EXPECT_EQ(s.error(), c.err) << s.Describe();
  EXPECT_EQ(s.Cause(), c.words);
  const std::string told = s.Describe();
  EXPECT_NE(told.find(c.file), std::string::npos) << told << ": the step names no file";
  const std::string tail = std::string(c.words) + " (error " + std::to_string(c.code) + ")";
  EXPECT_NE(told.find(tail), std::string::npos) << told;
  EXPECT_EQ(told.find("general failure"), std::string::npos) << told;
}

INSTANTIATE_TEST_SUITE_P(
    Operations, FailureCause,
    ::testing::Values(
        Case{"ReadOpen", ReadIt, "5.msg", FsCall::kOpen, ESTALE, support::kGeneralFailure,
             "stale file handle"},
        // A number whose file cannot be made is 103 whatever the cause.
        Case{"PostLink", PostOne, "6.msg", FsCall::kAny, EMLINK, support::kFileNotOpen, "too many links"},
        // The erase's first change of the name: the file set aside.
        Case{"EraseSetAside", EraseIt, "5.msg", FsCall::kRenameNoReplace, EBUSY, support::kGeneralFailure,
             "device or resource busy"},
        Case{"SetLastReadWrite", SetLastRead, "lastread", FsCall::kWrite, EFBIG, support::kGeneralFailure,
             "file too large"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace msgarea_test
