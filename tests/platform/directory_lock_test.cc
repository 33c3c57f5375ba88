// The directory lock's two ways in are one lock: wordpost's waiting
// Acquire of a door directory and pack's or purge's Try of an area.

#include "platform/directory_lock.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "common/temp_dir.h"
#include "platform/file_system.h"

namespace {

using platform::DirectoryLock;
using test_common::TempDir;

TEST(DirectoryLock, TryAndAcquireExcludeEachOtherUntilTheHolderGoes) {
  TempDir t;
  {
    DirectoryLock tried;
    ASSERT_EQ(tried.Try(platform::kCurrentDirectory, t.str().c_str()), 0);
    EXPECT_GE(tried.Descriptor(), 0);
    DirectoryLock waiting;
    EXPECT_EQ(waiting.Acquire(t.str(), 0), DirectoryLock::Outcome::kBusy);
    EXPECT_EQ(DirectoryLock().Try(platform::kCurrentDirectory, t.str().c_str()), EAGAIN);
  }
  {
    DirectoryLock acquired;
    ASSERT_EQ(acquired.Acquire(t.str(), 0), DirectoryLock::Outcome::kTaken);
    EXPECT_EQ(DirectoryLock().Try(acquired.Descriptor(), "."), EAGAIN);
  }
  EXPECT_EQ(DirectoryLock().Try(platform::kCurrentDirectory, t.str().c_str()), 0) << "given back";
  EXPECT_EQ(DirectoryLock().Try(platform::kCurrentDirectory, (t / "gone").c_str()), ENOENT);
}

}  // namespace
