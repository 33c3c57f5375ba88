// The area's numbering with the view in place: the same number as the
// area's own scan, and concurrent writers that still never collide.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "storedmsg/stored_msg_area_factory.h"
#include "msgarea/message_area.h"
#include "storedmsg/stored_msg_area_factory.h"
#include "storedmsg/area_directory.h"
#include "storedmsg/area_view.h"
#include "platform/context.h"
#include "storedmsg/message_name.h"

namespace {

namespace fs = std::filesystem;

// Changes ASCII letters alone, whatever the locale; digits, "/" and "_" stay as they are.
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

class AreaNumberingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp puts the chosen name in place of the X's.
    char tmpl[] = "/tmp/area_numbering_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    area_ = root_ + "/mail";
    fs::create_directory(area_);
    dosPath_ = Upper(area_) + "\\";  // as the driver hands it over
    // The views are shared by the whole process, so one left by an earlier test must go before
    // this area is looked at.
    storedmsg::Views().Reset();
    storedmsg::AreaDirectory dir;
    // Asks the view once on the empty area. Where it cannot answer, the tests would compare the
    // scan with itself, so they are skipped.
    if (!dir.Open(dosPath_).ok() || !dir.ViewedHighestNumber()) {
      GTEST_SKIP() << root_ << " is not on a file system the view trusts";
    }
  }
  void TearDown() override {
    storedmsg::Views().Reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // Writes `count` notices through the area object; returns how many failed.
  static int WriteNotices(const std::string& dosPath, int count) {
    // A failed open and a failed write each add one, so the callers compare the result with zero
    // and do not read it as a number of notices.
    int failed = 0;
    for (int i = 0; i < count; ++i) {
      msgarea::MessageArea* area = storedmsg::NewStoredMsgArea();
      if (area == nullptr) return count;
      area->SetAreaPath(support::Text(dosPath));
      if (area->OpenArea() != 0) ++failed;
      area->StartNewMessage();
      area->SetToName(support::Text("Player"));
      area->AddTextLine(support::Text("your move"));
      if (area->WriteMessage() != 0) ++failed;
      area->CloseArea();
      area->Release(true);
    }
    return failed;
  }

  std::string root_, area_, dosPath_;
};

TEST_F(AreaNumberingTest, HighestNumberIsTheScansAfterOtherProcessesChangedTheArea) {
  // The fixed seed repeats the same changes on each run, and each child gets its own seed drawn
  // from it.
  std::mt19937 rng(7);
  const char* const kExt[] = {".msg", ".MSG", ".Msg"};
  for (int round = 0; round < 60; ++round) {
    unsigned seed = rng();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::mt19937 r(seed);
      for (int i = 0; i < 30; ++i) {
        // 300 numbers in three spellings let 12.msg and 12.MSG stand side by side, so removing one
        // need not take the number away.
        std::string name = area_ + "/" + std::to_string(r() % 300) + kExt[r() % 3];
        if (r() % 3 == 0) {
          unlink(name.c_str());
        } else {
          std::ofstream{name};
        }
      }
      // _exit keeps the child from running the parent's test teardown and exit handlers.
      _exit(0);
    }
    int status = 0;
    // The child must be done before the two answers are taken, or the directory could change
    // between them.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    msgarea::MessageArea* area = storedmsg::NewStoredMsgArea();
    ASSERT_NE(area, nullptr);
    area->SetAreaPath(support::Text(dosPath_));
    const std::int32_t viewed = area->HighestMessageNumber();
    area->Release(true);
    storedmsg::AreaDirectory dir;
    ASSERT_TRUE(dir.Open(dosPath_).ok());
    const support::Result<std::int32_t> scanned = dir.ScanHighestNumber();
    ASSERT_TRUE(scanned.ok()) << scanned.status.Describe();
    ASSERT_EQ(viewed, scanned.value) << "round " << round;
  }
}

// The view enters this process's own new messages at once and passes over
// the events of those links; a change another process makes to the same
// name afterwards must still be seen.
TEST_F(AreaNumberingTest, OwnWritesThenOtherProcessesChangeTheSameNames) {
  std::mt19937 rng(11);
  for (int round = 0; round < 80; ++round) {
    msgarea::AreaPtr area = storedmsg::MakeStoredMsgArea();
    area->SetAreaPath(support::Text(dosPath_));
    area->StartNewMessage();
    area->SetToName(support::Text("Player"));
    ASSERT_EQ(area->WriteMessage(), 0) << "round " << round;
    const std::int32_t n = area->MessageNumber();
    if (rng() % 2) area->HighestMessageNumber();  // the link's event read before the change
    const std::string name = area_ + "/" + std::to_string(n) + ".msg";
    // 0 removes the message, 1 puts a directory in its place, 2 renames it, and 3 leaves it alone
    // as the control case.
    const unsigned change = rng() % 4;
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (change == 0) unlink(name.c_str());
      if (change == 1) {
        unlink(name.c_str());
        mkdir(name.c_str(), 0755);  // a directory is no message
      }
      // The new name is higher and spelled differently: 2.msg becomes 7.MSG, so the old number
      // must disappear and the highest must rise.
      if (change == 2) rename(name.c_str(), (area_ + "/" + std::to_string(n + 5) + ".MSG").c_str());
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    storedmsg::AreaDirectory dir;
    ASSERT_TRUE(dir.Open(dosPath_).ok());
    const support::Result<std::int32_t> scanned = dir.ScanHighestNumber();
    ASSERT_TRUE(scanned.ok()) << scanned.status.Describe();
    ASSERT_EQ(area->HighestMessageNumber(), scanned.value) << "round " << round;
    area->SetMessageNumber(n);
    struct stat st {};
    // After change 1 the name still exists but is a directory, so stat succeeding is not enough to
    // call the message present.
    const bool isFile = stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    ASSERT_EQ(area->MessageMissing(), !isFile) << "round " << round << ", change " << change;
  }
}

TEST_F(AreaNumberingTest, ConcurrentWritersNeverCollide) {
  constexpr int kWriters = 4;
  constexpr int kEach = 50;
  std::vector<pid_t> pids;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child reports through its exit status, since a failed expectation recorded in its own
    // memory would not reach the parent.
    if (pid == 0) _exit(WriteNotices(dosPath_, kEach) == 0 ? 0 : 1);
    pids.push_back(pid);
  }
  // The parent writes too, with the view it already holds.
  EXPECT_EQ(WriteNotices(dosPath_, kEach), 0);
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::set<std::int32_t> numbers;
  for (const auto& e : fs::directory_iterator(area_)) {
    // A name without a number, such as a leftover working file, fails the test here.
    auto n = storedmsg::MessageNumberOfName(e.path().filename().string());
    ASSERT_TRUE(n.has_value()) << e.path() << " left in the area";
    numbers.insert(*n);
  }
  const int total = kWriters * kEach + kEach;
  // The set drops duplicates, so its size reaches 4 * 50 + 50 = 250 only if no two files share a
  // number.
  ASSERT_EQ(numbers.size(), static_cast<std::size_t>(total));
  EXPECT_EQ(*numbers.begin(), 2);
  // 250 different numbers from 2 to 251 leave no room for a gap, so no writer skipped a number
  // either.
  EXPECT_EQ(*numbers.rbegin(), total + 1);
}

}  // namespace
