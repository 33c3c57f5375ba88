/*
 * Checks that entering a directory by its host path moves the process there and returns 0, and
 * that a failure returns the matching result code, fills in the system's error text and leaves the
 * process where it was. The current directory belongs to the whole process, so both tests hold a
 * guard that puts it back.
 */
#include "platform/working_directory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/file_util.h"
#include "common/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using test_common::TempDir;

/// Puts the current directory back however the test ends.
class KeepCurrentDirectory {
 public:
  KeepCurrentDirectory() : before_(fs::current_path()) {}
  ~KeepCurrentDirectory() { fs::current_path(before_); }
  const fs::path& before() const { return before_; }

 private:
  fs::path before_;
};

TEST(EnterHostDirectory, EntersADirectoryByItsHostPath) {
  TempDir t;
  fs::create_directory(t / "Mail Area");
  // Declared after the TempDir and so destroyed before it: the process has left the temporary
  // directory by the time t goes.
  KeepCurrentDirectory keep;
  std::string reason = "untouched";
  EXPECT_EQ(platform::EnterHostDirectory((t / "Mail Area").string(), &reason), 0);
  EXPECT_EQ(fs::current_path(), fs::canonical(t / "Mail Area"));
  EXPECT_EQ(reason, "untouched");
}

TEST(EnterHostDirectory, FailureGivesTheDosCodeAndTheSystemReasonAndStaysPut) {
  TempDir t;
  test_common::WriteFile(t / "file", "x");
  fs::create_directory(t / "locked");
  // Entering a directory takes the execute bit; read and write alone give EACCES.
  fs::permissions(t / "locked", fs::perms::owner_read | fs::perms::owner_write);
  struct Case {
    fs::path dir;
    support::ResultCode code;
    int err;
  };
  std::vector<Case> cases = {
      {t / "gone", support::kPathNotFound, ENOENT},
      {t / "gone" / "deeper", support::kPathNotFound, ENOENT},
      {t / "file", support::kPathNotFound, ENOTDIR},
      {t / "file" / "sub", support::kPathNotFound, ENOTDIR},
  };
  // Root enters any directory, whatever its mode.
  if (::geteuid() != 0) cases.push_back({t / "locked", support::kAccessDenied, EACCES});
  KeepCurrentDirectory keep;
  for (const Case& c : cases) {
    // Fresh for each case, so text from an earlier failure cannot satisfy the check.
    std::string reason;
    EXPECT_EQ(platform::EnterHostDirectory(c.dir.string(), &reason), c.code) << c.dir;
    EXPECT_EQ(reason, std::strerror(c.err)) << c.dir;
    EXPECT_EQ(fs::current_path(), keep.before()) << c.dir;
  }
}

}  // namespace
