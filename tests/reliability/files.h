#pragma once
// The shared temp directory and whole-file helpers with the string paths the
// reliability suite works in, and directory snapshots for the sweeps.

#include <filesystem>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "common/file_util.h"
#include "common/temp_dir.h"
#include "fork_guard.h"

namespace reliability {

namespace fs = std::filesystem;

/// test_common::TempDir seen as a string path.
class TempDir {
 public:
  TempDir() = default;
  explicit TempDir(const fs::path& base) : dir_(base) {}
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  test_common::TempDir dir_;
  std::string path_ = dir_.str();
};

/// Where tests of many runs that die put their directories: a memory file
/// system (/dev/shm) where there is one, as its syncs cost nothing and a
/// killed process loses nothing that a sync would have kept; else the
/// temp directory.
inline fs::path MemoryTempBase() {
  std::error_code ec;
  return fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
}

/// Writes a whole file; no child started meanwhile inherits it open
/// (fork_guard.h).
inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::shared_lock<std::shared_mutex> writing(ForkGuard());
  test_common::WriteFile(path, std::string_view(bytes));
}

inline std::string ReadFile(const std::string& path) { return test_common::ReadFileText(path); }

/// Every entry of a directory (name -> bytes; directories and other
/// non-regular entries map to "<dir>" / "<other>").
inline std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(dir, ec)) {
    std::string name = e.path().filename().string();
    if (e.is_symlink(ec) || !e.is_regular_file(ec))
      out[name] = e.is_directory(ec) ? "<dir>" : "<other>";
    else
      out[name] = ReadFile(e.path().string());
  }
  return out;
}

/// A copy of a snapshot into an empty directory.
inline void Restore(const std::string& dir, const std::map<std::string, std::string>& files) {
  for (auto& [name, bytes] : files) WriteFile(dir + "/" + name, bytes);
}

}  // namespace reliability
