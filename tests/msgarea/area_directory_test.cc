// The area directory's one rule from a message number to its file, through
// the library: when two spellings of one number are there (or a directory
// beside a file), the file ReadMessage loads is the one MessageMissing
// finds, RewriteMessage replaces and DeleteMessage erases, and the other
// spelling stays byte for byte as it was. Each case runs with the view
// answering and with the directory asked directly.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "area_fixture.h"
#include "common/forwarding_file_system.h"
#include "platform/context.h"

namespace msgarea_test {
namespace {

struct SpellingCase {
  const char* name;
  std::vector<std::string> files;  // message files holding number 5, each addressed to its own name
  const char* directory;           // a directory named like message 5, or null
  const char* chosen;              // the file every operation must name
};

// Upper case sorts first in byte order, so "5.MSG" wins wherever it is.
const SpellingCase kCases[] = {
    {"MSG and msg", {"5.MSG", "5.msg"}, nullptr, "5.MSG"},
    {"MSG and Msg", {"5.MSG", "5.Msg"}, nullptr, "5.MSG"},
    {"Msg and msg", {"5.Msg", "5.msg"}, nullptr, "5.Msg"},
    {"directory MSG beside file msg", {"5.msg"}, "5.MSG", "5.msg"},
};

/// Installs a file system without change notification for its life, so
/// that every question goes to the directory.
class Unwatched {
 public:
  Unwatched() : before_(platform::InstallFileSystem(&fs_)) {}
  ~Unwatched() { platform::InstallFileSystem(before_); }

 private:
  test_common::UnwatchedFileSystem fs_;
  platform::FileSystem* before_;
};

class AreaDirectoryRule : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (!GetParam()) unwatched_ = std::make_unique<Unwatched>();
  }
  void TearDown() override { unwatched_.reset(); }

  /// The area of one case: message 3, the spellings of 5, message 9.
  std::map<std::string, Bytes> Make(const SpellingCase& c) {
    std::map<std::string, Bytes> made;
    auto put = [&](const std::string& name) {
      made[name] = RawMessage().Field(36, "To " + name).Text("text of " + name + "\r").Terminated();
      WriteFile(dir_ / name, made[name]);
    };
    put("3.msg");
    for (const std::string& f : c.files) put(f);
    put("9.msg");
    if (c.directory != nullptr) fs::create_directory(dir_ / c.directory);
    return made;
  }

  ScratchDir dir_;
  std::unique_ptr<Unwatched> unwatched_;
};

TEST_P(AreaDirectoryRule, EveryOperationNamesTheSameFile) {
  for (const SpellingCase& c : kCases) {
    SCOPED_TRACE(c.name);
    for (const auto& e : fs::directory_iterator(dir_.path())) fs::remove_all(e.path());
    const std::map<std::string, Bytes> made = Make(c);
    const std::string chosen = c.chosen;

    AreaPtr area = OpenArea(dir_.str());
    area->SetMessageNumber(5);
    EXPECT_FALSE(area->MessageMissing());
    area->ReadMessage();
    EXPECT_EQ(area->GetToName().str(), "To " + chosen) << "ReadMessage loaded another file";
    EXPECT_EQ(area->CountMessages(), static_cast<std::int32_t>(2 + c.files.size()));
    area->SeekMessage(4);
    EXPECT_EQ(area->MessageNumber(), 5);

    // Mark it received: the file read is the file replaced.
    area->SetMessageNumber(5);
    area->ReadMessage();
    area->SetReceived(true);
    area->RewriteMessage();
    for (const auto& [name, bytes] : made) {
      if (name == chosen) {
        Bytes now = ReadFile(dir_ / name);
        Bytes want = bytes;
        want[186] |= 0x04;  // the received bit
        EXPECT_EQ(now, want) << name << " is not the rewritten message";
      } else {
        EXPECT_EQ(ReadFile(dir_ / name), bytes) << name << " changed by the rewrite";
      }
    }
    EXPECT_EQ(Entries(dir_.path()).size(), made.size() + (c.directory ? 1 : 0))
        << "the rewrite added a file";

    // Erase it: the same file goes, the other spelling stays and is now message 5.
    area->DeleteMessage();
    EXPECT_FALSE(fs::exists(dir_ / chosen)) << "DeleteMessage erased another file";
    for (const auto& [name, bytes] : made) {
      if (name != chosen) {
        EXPECT_EQ(ReadFile(dir_ / name), bytes) << name << " changed by the erase";
      }
    }
    if (c.directory != nullptr) {
      EXPECT_TRUE(fs::is_directory(dir_ / c.directory));
    }
    const bool another = c.files.size() > 1;
    EXPECT_EQ(area->MessageMissing(), !another);
  }
}

// Links in place of message 6 in an area of 2-5: one that leads nowhere and
// one that loops are no message, and the writer passes over the number
// (link(2) finds the name taken) instead of failing.
TEST_P(AreaDirectoryRule, BrokenLinksAreNoMessageAndTheWriterPassesThem) {
  for (const char* target : {"nowhere.msg", "6.msg"}) {
    SCOPED_TRACE(target);
    for (const auto& e : fs::directory_iterator(dir_.path())) fs::remove_all(e.path());
    for (int n = 2; n <= 5; ++n) WriteFile(dir_ / (std::to_string(n) + ".msg"), std::string("x"));
    ASSERT_EQ(symlink(target, (dir_ / "6.msg").c_str()), 0);
    AreaPtr area = OpenArea(dir_.str());
    EXPECT_EQ(area->HighestMessageNumber(), 5);
    area->SetMessageNumber(6);
    EXPECT_TRUE(area->MessageMissing());
    for (int run = 0; run < 2; ++run) {
      area->StartNewMessage();
      area->SetToName("Someone");
      ASSERT_EQ(area->WriteMessage(), 0) << "run " << run;
      EXPECT_EQ(area->MessageNumber(), 7 + run);
    }
    EXPECT_TRUE(fs::is_symlink(dir_ / "6.msg")) << "the link was replaced";
  }
}

// A text position before the text (SetTextPosition accepts any value) still
// writes the whole header: a message, not a 1-byte file.
TEST_P(AreaDirectoryRule, APositionBeforeTheTextWritesTheHeader) {
  AreaPtr area = OpenArea(dir_.str());
  area->StartNewMessage();
  area->SetToName("Header Kept");
  area->SetTextPosition(-5);
  ASSERT_EQ(area->WriteMessage(), 0);
  Bytes written = ReadFile(dir_ / "2.msg");
  ASSERT_EQ(written.size(), 191u);
  EXPECT_EQ(written.back(), 0);
  AreaPtr reader = OpenArea(dir_.str());
  reader->SetMessageNumber(2);
  reader->ReadMessage();
  EXPECT_EQ(reader->GetToName().str(), "Header Kept");
}

/// Counts the area's path resolutions within one operation. Every
/// resolution starts by looking up the path as given (an exact spelling
/// wins), so the lookups of that path count them; and once an operation
/// works inside a directory it should name no path from the current
/// directory again.
class ResolutionCounter final : public test_common::InstalledFileSystem {
 public:
  ResolutionCounter(platform::FileSystem& inner, std::string asGiven)
      : InstalledFileSystem(inner), asGiven_(std::move(asGiven)) {}

  void BeginOperation() {
    resolutions = lookupsInside = 0;
    inside = false;
  }

  int Open(int d, const std::string& p, int f, unsigned m, int* fd) override {
    Note(d, p);
    return inner_.Open(d, p, f, m, fd);
  }
  int Stat(int d, const std::string& p, bool l, platform::FileStat* st) override {
    Note(d, p);
    return inner_.Stat(d, p, l, st);
  }
  int OpenDir(int d, const std::string& p, std::unique_ptr<platform::DirStream>* s) override {
    Note(d, p);
    return inner_.OpenDir(d, p, s);
  }
  int Unlink(int d, const std::string& p) override {
    Note(d, p);
    return inner_.Unlink(d, p);
  }
  int Link(int d, const std::string& a, const std::string& b) override {
    Note(d, a);
    return inner_.Link(d, a, b);
  }
  int Rename(int d, const std::string& a, const std::string& b) override {
    Note(d, a);
    return inner_.Rename(d, a, b);
  }

  int resolutions = 0;
  int lookupsInside = 0;

 private:
  void Note(int d, const std::string& path) {
    if (d != platform::kCurrentDirectory) {
      inside = true;
      return;
    }
    if (path == asGiven_) ++resolutions;
    if (inside) ++lookupsInside;
  }
  bool inside = false;
  std::string asGiven_;
};

TEST_P(AreaDirectoryRule, OneResolutionOfTheAreaPerWrite) {
  for (int n = 2; n < 40; ++n) WriteFile(dir_ / (std::to_string(n) + ".msg"), std::string("x"));
  fs::create_directory(dir_ / "mail");
  // As the program hands it over: upper case, DOS separators.
  std::string dosPath = dir_.str() + "/MAIL\\";
  AreaPtr area = OpenArea("");
  area->SetAreaPath(support::Text(dosPath));
  ResolutionCounter counter(platform::Files(), dir_.str() + "/MAIL");
  for (int i = 1; i <= 3; ++i) {
    counter.BeginOperation();
    area->StartNewMessage();
    area->SetToName("Counted");
    ASSERT_EQ(area->WriteMessage(), 0);
    EXPECT_EQ(counter.resolutions, 1) << "write " << i;
    EXPECT_EQ(counter.lookupsInside, 0) << "a path looked up again within write " << i;
  }
  EXPECT_EQ(area->MessageNumber(), 4);
}

INSTANTIATE_TEST_SUITE_P(Answers, AreaDirectoryRule, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "FromTheView" : "FromTheDirectory"; });

}  // namespace
}  // namespace msgarea_test
