// Regression tests for the defects the fault sweep found, one failed call
// each: a directory search that broke off was taken for an area without
// the messages it missed (the new message was numbered below them), and a
// directory sync that failed after the publish reported failure for a
// message that stayed in the area (its notification was kept and sent a
// second time by the next run).

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

#include "common/area_ptr.h"
#include "common/forwarding_file_system.h"
#include "files.h"
#include "fixed_clock.h"
#include "msgarea/message_area.h"
#include "storedmsg/stored_msg_area_factory.h"
#include "common/faulty_file_system.h"

namespace reliability {
namespace {

using test_common::FsCall;

using test_common::AreaPtr;

/// Directory reads that do not tell the entry type, as on file systems
/// without d_type: every entry costs the search a stat.
class TypelessDirs final : public test_common::ForwardingFileSystem {
 public:
  explicit TypelessDirs(platform::FileSystem& inner) : ForwardingFileSystem(inner) {}
  int OpenDir(int d, const std::string& p, std::unique_ptr<platform::DirStream>* dir) override {
    int err = inner_.OpenDir(d, p, dir);
    if (err == 0) *dir = std::make_unique<Stream>(std::move(*dir));
    return err;
  }

 private:
  struct Stream final : platform::DirStream {
    explicit Stream(std::unique_ptr<platform::DirStream> in) : inner(std::move(in)) {}
    int Next(platform::DirEntry* e, bool* end) override {
      int err = inner->Next(e, end);
      e->type = platform::EntryType::kUnknown;
      return err;
    }
    std::unique_ptr<platform::DirStream> inner;
  };
};

struct Fault {
  const char* name;
  FsCall kind;
  std::uint64_t nth;  // of that kind, in WriteMessage
  bool typeless;      // directory reads without entry types
};

void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

class FoundDefects : public ::testing::TestWithParam<Fault> {};

TEST_P(FoundDefects, AFailedCallNeverMisnumbersOrReportsAPublishedMessageAsFailed) {
  const Fault& f = GetParam();
  FixedClock clock;
  TempDir dir;
  WriteFile(dir / "1.msg", std::string(191, '\0'));
  WriteFile(dir / "5.MSG", std::string(191, '\0'));

  AreaPtr area(storedmsg::NewStoredMsgArea());
  area->SetAreaPath(support::Text(dir.path()));
  area->StartNewMessage();
  area->SetToName("Someone");
  area->AddTextLine("hello");

  support::ResultCode rc;
  {
    // The scan's own faults: without change notification the area is read.
    TypelessDirs typeless(platform::RealFileSystem());
    test_common::UnwatchedFileSystem unwatched(
        f.typeless ? static_cast<platform::FileSystem&>(typeless) : platform::RealFileSystem());
    test_common::FaultyFileSystem faulty(unwatched);
    faulty.FailAt(f.nth, EIO, f.kind);
    rc = area->WriteMessage();
    ASSERT_EQ(faulty.Injected(), 1u) << "the fault never fired";
  }
  auto files = Snapshot(dir.path());
  EXPECT_NE(rc, 0) << "the failed call was not reported";
  EXPECT_EQ(files.size(), 2u) << "a message was left in the area although the write failed";
  for (auto& [name, bytes] : files) EXPECT_TRUE(name == "1.msg" || name == "5.MSG") << name;

  // The job kept for later: a retry without faults files it above 5, once.
  EXPECT_EQ(area->WriteMessage(), 0);
  EXPECT_EQ(area->MessageNumber(), 6);
  EXPECT_EQ(Snapshot(dir.path()).size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, FoundDefects,
    ::testing::Values(Fault{"AreaDirectoryOpen", FsCall::kOpenDir, 1, false},
                      Fault{"AreaDirectoryRead", FsCall::kReadDir, 1, false},
                      Fault{"EntryStatWithoutDirectoryTypes", FsCall::kStat, 3, true},
                      Fault{"DirectorySyncAfterPublish", FsCall::kSync, 2, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace reliability
