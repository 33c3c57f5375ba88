#pragma once
// A real, fresh directory under the system temp dir, removed with all its
// contents when the object goes (read-only files and directories included).

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace test_common {

class TempDir {
 public:
  TempDir() : TempDir(std::filesystem::temp_directory_path()) {}
  /// Under `base` instead: a memory file system (/dev/shm) for a sweep of
  /// many runs whose syncs would otherwise wait for the disk.
  explicit TempDir(const std::filesystem::path& base) {
    std::string tmpl = (base / "wordpost-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    // Entries made read-only by a test must still go.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (!it->is_symlink(ec))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  /// The directory as a string, without a trailing separator.
  std::string str() const { return path_.string(); }
  std::filesystem::path operator/(const std::string& leaf) const { return path_ / leaf; }

 private:
  std::filesystem::path path_;
};

}  // namespace test_common
