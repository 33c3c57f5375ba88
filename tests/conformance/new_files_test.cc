// New files: what a post or a batch adds to the area takes the mode of any
// new file, 0666 less the umask, so that a reader or a tosser running as
// another user reads it as far as the umask lets it. On each way a message
// reaches the area, as each creates its file its own way.

#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>

#include "area_test.h"
#include "file_systems.h"

namespace conformance {
namespace {

/// The regular files in the area's directories, by path.
std::set<std::string> FilesOf(const AreaType& type, const msgbase::AreaSpec& where) {
  std::set<std::string> files;
  for (const fs::path& dir : type.directories(where))
    for (const auto& e : fs::directory_iterator(dir))
      if (e.is_regular_file()) files.insert(e.path().string());
  return files;
}

/// The umask for its life, then the one before.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : before_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(before_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t before_;
};

class NewFiles : public AreaTest {};

TEST_P(NewFiles, TakeTheModeTheUmaskLeaves) {
  PublishingFileSystems kinds;
  for (const SweptFileSystem& kind : kinds.All()) {
    for (const mode_t mask : {mode_t{022}, mode_t{007}}) {
      SCOPED_TRACE(std::string(kind.name) + ", umask 0" + std::to_string(mask / 8 % 8) + std::to_string(mask % 8));
      test_common::InstalledFileSystem installed(*kind.files);
      ScratchArea area(type(), MemoryBase());
      const std::set<std::string> before = FilesOf(type(), area.where);
      {
        ScopedUmask umask(mask);
        auto base = OpenArea(area.where);
        ASSERT_TRUE(base);
        auto posted = base->Post(SampleMessage("posted"));
        ASSERT_TRUE(posted.ok()) << posted.status.Describe();
        auto batch = base->NewBatch();
        auto i = batch->Stage(SampleMessage("published"));
        ASSERT_TRUE(i.ok()) << i.status.Describe();
        ASSERT_TRUE(batch->Publish(i.value).ok());
        ASSERT_TRUE(batch->MakeDurable().ok());
      }
      int added = 0;
      for (const std::string& path : FilesOf(type(), area.where)) {
        if (before.count(path) != 0) continue;
        ++added;
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
        EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask) << path;
      }
      EXPECT_GT(added, 0) << "no new file to look at";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Conformance, NewFiles, ::testing::ValuesIn(AreaTypes()), AreaTypeName);

}  // namespace
}  // namespace conformance
