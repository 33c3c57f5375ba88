// The area view must give exactly the number a fresh scan gives, whatever
// other processes did to the directory before the question.
#include "storedmsg/area_view.h"

#include "platform/context.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/forwarding_file_system.h"
#include "platform/dos_files.h"
#include "platform/file_system.h"
#include "support/string_utils.h"

namespace {

namespace fs = std::filesystem;

constexpr std::int32_t kAtMost = 65535;

// The scan's rule for message files: "*.MSG" without regard to case, the
// part before the first "." a number by the checked rule, no blanks trimmed.
std::optional<std::int32_t> MessageNumberOf(std::string_view name) {
  if (!platform::WildcardMatch("*.MSG", name)) return std::nullopt;
  return support::TextToLongChecked(support::Text(name.substr(0, name.find('.'))), false);
}

struct ScanResult {
  bool brokeOff = false;  // the search ended with an error
  std::optional<std::int32_t> highest;
};

// A fresh scan, the way the area numbers a message without the view.
ScanResult ScanHighest(const std::string& dir) {
  ScanResult r;
  platform::DirSearch search;
  auto rc = search.FindFirst(dir + "/*.MSG", platform::kAttrReadOnly | platform::kAttrArchive);
  for (; rc == 0; rc = search.FindNext()) {
    auto n = MessageNumberOf(search.Current().name);
    if (n && *n <= kAtMost && (!r.highest || *n > *r.highest)) r.highest = n;
  }
  r.brokeOff = rc != support::kNoMoreFiles;
  return r;
}

// The view's answer for the directory, asked as an operation asks it: the
// directory opened afresh, the change queue read.
bool AskView(const std::string& dir, std::optional<std::int32_t>* n) {
  platform::FileSystem& files = platform::Files();
  int fd = -1;
  if (files.Open(platform::kCurrentDirectory, dir, O_RDONLY | O_DIRECTORY, 0, &fd) != 0) return false;
  platform::FileStat st;
  const bool answered = files.StatOpen(fd, &st) == 0 &&
                        storedmsg::Views().Highest(fd, st, /*fresh=*/true, kAtMost, n);
  (void)files.Close(fd);
  return answered;
}

std::string Show(std::optional<std::int32_t> n) { return n ? std::to_string(*n) : "none"; }

// Runs `work` in a child process and waits for it.
void InChild(const std::function<void()>& work) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    work();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Several children at once, each with its own work.
void InChildren(int count, const std::function<void(int)>& work) {
  std::vector<pid_t> pids;
  for (int i = 0; i < count; ++i) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      work(i);
      _exit(0);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
}

void Touch(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK, 0644);  // never waits on a FIFO
  if (fd >= 0) close(fd);
}

// Random changes of every kind a directory can see: message files in any
// case, hidden and non-numeric names, directories and FIFOs named N.MSG,
// links (to files, to nothing, to directories), hard links, renames inside,
// into and out of the area, and changes of link targets outside it.
class Storm {
 public:
  Storm(std::string area, std::string outside, unsigned seed)
      : area_(std::move(area)), outside_(std::move(outside)), rng_(seed) {}

  void Run(int steps) {
    for (int i = 0; i < steps; ++i) Step();
  }

 private:
  std::string Name() {
    static const char* const kExt[] = {".msg", ".MSG", ".Msg", ".mSg"};
    static const char* const kOdd[] = {"abc", "12a", "-5", "007", "$1f", " 9", "5.x", "",
                                       "65535", "65536", "99999", "0", "1"};
    std::string base;
    int kind = Pick(20);
    if (kind < 14) {
      base = std::to_string(Pick(120));
    } else if (kind < 17) {
      base = kOdd[Pick(sizeof kOdd / sizeof kOdd[0])];
    } else if (kind < 19) {
      base = "." + std::to_string(Pick(200) + 100);  // hidden, numbered above the rest
    } else {
      return "note" + std::to_string(Pick(10)) + ".txt";
    }
    return base + kExt[Pick(4)];
  }
  std::string InArea() { return area_ + "/" + Name(); }
  std::string Outside() { return outside_ + "/t" + std::to_string(Pick(8)); }
  int Pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }

  void Step() {
    switch (Pick(12)) {
      case 0:
      case 1:
      case 2: Touch(InArea()); break;
      case 3: unlink(InArea().c_str()); break;
      case 4: rename(InArea().c_str(), InArea().c_str()); break;
      case 5: rename(InArea().c_str(), Outside().c_str()); break;
      case 6: rename(Outside().c_str(), InArea().c_str()); break;
      case 7:
        if (Pick(2)) {
          mkdir(InArea().c_str(), 0755);
        } else {
          rmdir(InArea().c_str());
        }
        break;
      case 8: {
        std::string name = InArea();
        std::string target = Pick(3) ? Outside() : (Pick(2) ? outside_ : InArea());
        if (Pick(8) == 0) target = name;  // a link to itself: a loop, no entry
        symlink(target.c_str(), name.c_str());
        break;
      }
      case 9: link(InArea().c_str(), InArea().c_str()); break;
      case 10: mkfifo(InArea().c_str(), 0644); break;
      case 11:
        // Retargets links with no event in the area itself.
        if (Pick(2)) {
          Touch(Outside());
        } else {
          std::string t = Outside();
          unlink(t.c_str());
          if (Pick(2)) mkdir(t.c_str(), 0755);
        }
        break;
    }
  }

  std::string area_, outside_;
  std::mt19937 rng_;
};

class AreaViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/area_view_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    area_ = root_ + "/area";
    outside_ = root_ + "/outside";
    fs::create_directory(area_);
    fs::create_directory(outside_);
    storedmsg::Views().Reset();
    std::optional<std::int32_t> n;
    if (!AskView(area_, &n)) GTEST_SKIP() << root_ << " is not on a file system the view trusts";
  }
  void TearDown() override {
    storedmsg::Views().Reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // The view answers with the scan's number, or declines where the scan
  // breaks off.
  void ExpectViewEqualsScan(const std::string& context) {
    std::optional<std::int32_t> viewed;
    const bool answered = AskView(area_, &viewed);
    const ScanResult scanned = ScanHighest(area_);
    if (scanned.brokeOff) {
      ASSERT_FALSE(answered) << context << ": the scan broke off, the view answered " << Show(viewed);
      return;
    }
    ASSERT_TRUE(answered) << context;
    ASSERT_EQ(Show(viewed), Show(scanned.highest)) << context;
  }

  std::string root_, area_, outside_;
};

TEST_F(AreaViewTest, EqualsScanAfterEveryStormOfOtherProcesses) {
  for (unsigned round = 0; round < 150; ++round) {
    InChild([&] { Storm(area_, outside_, round).Run(40); });
    ExpectViewEqualsScan("after storm " + std::to_string(round));
  }
}

TEST_F(AreaViewTest, EqualsScanAfterConcurrentStormsWhileBeingAsked) {
  for (unsigned round = 0; round < 40; ++round) {
    // The view is asked while four writers change the area; only the
    // answer after they have all finished is compared.
    pid_t asker = fork();
    ASSERT_GE(asker, 0);
    if (asker == 0) {
      std::optional<std::int32_t> n;
      for (int i = 0; i < 200; ++i) AskView(area_, &n);
      _exit(0);
    }
    InChildren(4, [&](int i) { Storm(area_, outside_, 1000 + round * 4 + i).Run(100); });
    std::optional<std::int32_t> ignored;
    AskView(area_, &ignored);
    int status = 0;
    ASSERT_EQ(waitpid(asker, &status, 0), asker);
    ExpectViewEqualsScan("after concurrent storm " + std::to_string(round));
  }
}

TEST_F(AreaViewTest, EqualsScanAfterMoreChangesThanTheQueueHolds) {
  long limit = 16384;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> limit;
  ASSERT_LT(limit, 1'000'000) << "queue too large to overflow in a test";
  InChild([&] {
    for (long i = 0; i <= limit; ++i) Touch(area_ + "/" + std::to_string(i % 60000) + ".msg");
    for (long i = 0; i <= limit / 2; ++i) unlink((area_ + "/" + std::to_string(i) + ".msg").c_str());
  });
  ExpectViewEqualsScan("after overflow");
  InChild([&] { Touch(area_ + "/64000.MSG"); });
  ExpectViewEqualsScan("after overflow and one more file");
}

// The seed read itself must sort out look-alikes, from d_type alone where
// it can. Each round takes the winning entry away and asks again.
TEST_F(AreaViewTest, SeedSortsOutLookalikes) {
  std::string file = outside_ + "/file";
  Touch(file);
  ASSERT_EQ(mkdir((area_ + "/99.msg").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((area_ + "/98.MSG").c_str(), 0644), 0);
  ASSERT_EQ(symlink((outside_ + "/none").c_str(), (area_ + "/97.msg").c_str()), 0);
  ASSERT_EQ(symlink(outside_.c_str(), (area_ + "/96.msg").c_str()), 0);
  for (const char* name : {"95.msg.bak", "abc.msg", "12a.msg", "70000.msg", ".94.msg", "93"}) {
    Touch(area_ + "/" + name);
  }
  ASSERT_EQ(symlink(file.c_str(), (area_ + "/40.Msg").c_str()), 0);
  Touch(area_ + "/30.MSG");
  ASSERT_EQ(link((area_ + "/30.MSG").c_str(), (area_ + "/20.msg").c_str()), 0);
  Touch(area_ + "/0.msg");
  Touch(area_ + "/-4.msg");
  for (const char* winner : {"40.Msg", "30.MSG", "20.msg", "0.msg", "-4.msg"}) {
    storedmsg::Views().Reset();
    ExpectViewEqualsScan(std::string("seeded, before removing ") + winner);
    ExpectViewEqualsScan(std::string("asked again, before removing ") + winner);
    InChild([&] { unlink((area_ + "/" + winner).c_str()); });
    ExpectViewEqualsScan(std::string("after removing ") + winner);
  }
}

// A link that cannot be followed for another reason than a missing target
// breaks the scan off (WriteMessage then fails); the view must not answer
// over it, and only links the pattern matches count.
TEST_F(AreaViewTest, DeclinesWhereTheScanBreaksOff) {
  Touch(outside_ + "/plain");
  const std::string notADirectory = outside_ + "/plain/x";  // ENOTDIR
  Touch(area_ + "/5.msg");
  struct Case {
    const char* name;
    std::string target;
  };
  const Case cases[] = {
      {"40.msg", notADirectory},
      {".hidden.MSG", notADirectory},  // hidden, yet the scan follows it
      {"note.txt", notADirectory},     // not searched for: no matter
      {"loop.msg", area_ + "/loop.msg"},
      {"41.msg", outside_ + "/chain"},  // through another link
  };
  ASSERT_EQ(symlink(notADirectory.c_str(), (outside_ + "/chain").c_str()), 0);
  for (const Case& c : cases) {
    const std::string link = area_ + "/" + c.name;
    InChild([&] {
      if (symlink(c.target.c_str(), link.c_str()) != 0) _exit(1);
    });
    ExpectViewEqualsScan(std::string("with ") + c.name);
    InChild([&] { unlink(link.c_str()); });
    ExpectViewEqualsScan(std::string("without ") + c.name);
  }
}

TEST_F(AreaViewTest, LinkCountsOnceItsTargetAppearsOutsideTheArea) {
  Touch(area_ + "/3.msg");
  std::string target = outside_ + "/later";
  ASSERT_EQ(symlink(target.c_str(), (area_ + "/50.msg").c_str()), 0);
  ExpectViewEqualsScan("dangling link");
  InChild([&] { Touch(target); });
  ExpectViewEqualsScan("link target created");
  InChild([&] {
    unlink(target.c_str());
    mkdir(target.c_str(), 0755);
  });
  ExpectViewEqualsScan("link target became a directory");
}

// The directory the path names is replaced in ways that end the watch's
// meaning; the view must notice and follow the path.
TEST_F(AreaViewTest, FollowsThePathWhenTheDirectoryIsReplaced) {
  struct Case {
    const char* what;
    std::function<void(const std::string& root, const std::string& area)> replace;
  };
  const Case cases[] = {
      {"removed and made again",
       [](const std::string&, const std::string& area) {
         fs::remove_all(area);
         fs::create_directory(area);
       }},
      {"moved away, another moved in",
       [](const std::string& root, const std::string& area) {
         fs::create_directory(root + "/other");
         rename(area.c_str(), (root + "/gone").c_str());
         rename((root + "/other").c_str(), area.c_str());
       }},
      {"parent moved, a new tree in its place",
       [](const std::string& root, const std::string& area) {
         rename(root.c_str(), (root + ".old").c_str());
         fs::create_directories(area);
         fs::remove_all(root + ".old");
         Touch(root + "/keep");
       }},
  };
  for (const Case& c : cases) {
    fs::remove_all(area_);
    fs::create_directories(area_);
    for (int n : {10, 20, 900}) Touch(area_ + "/" + std::to_string(n) + ".msg");
    ExpectViewEqualsScan(std::string(c.what) + ": before");
    InChild([&] {
      c.replace(root_, area_);
      Touch(area_ + "/7.msg");
    });
    ExpectViewEqualsScan(std::string(c.what) + ": after");
    InChild([&] { Touch(area_ + "/8.msg"); });
    ExpectViewEqualsScan(std::string(c.what) + ": one more");
  }
}

// The view works through whatever file system is installed (the fault
// sweeps fail its calls like any other), and stands aside where that file
// system has no change notification.
TEST_F(AreaViewTest, WorksThroughTheInstalledFileSystemOrStandsAside) {
  Touch(area_ + "/12.msg");
  {
    test_common::ForwardingFileSystem wrapper;
    platform::FileSystem* before = platform::InstallFileSystem(&wrapper);
    ExpectViewEqualsScan("through a wrapper");
    platform::InstallFileSystem(before);
  }
  {
    test_common::UnwatchedFileSystem unwatched;
    platform::FileSystem* before = platform::InstallFileSystem(&unwatched);
    std::optional<std::int32_t> n;
    EXPECT_FALSE(AskView(area_, &n)) << "answered without change notification";
    platform::InstallFileSystem(before);
  }
  ExpectViewEqualsScan("after the wrappers are gone");
}

TEST_F(AreaViewTest, DeclinesForAMissingDirectory) {
  std::optional<std::int32_t> n;
  EXPECT_FALSE(AskView(root_ + "/missing", &n));
}

}  // namespace
