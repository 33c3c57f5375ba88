// Failures while writing: through the fault seam every file-system call of
// WriteMessage and RewriteMessage is failed in turn. Afterwards no partial
// message file is in the area and nothing was replaced or lost.

#include <fcntl.h>

#include <cerrno>
#include <string>

#include "area_fixture.h"
#include "common/faulty_file_system.h"
#include "common/forwarding_file_system.h"
#include "platform/context.h"

namespace msgarea_test {
namespace {

using test_common::FaultyFileSystem;
using test_common::FsCall;
using support::Text;

constexpr FsCall kKinds[] = {
    FsCall::kOpen,           FsCall::kRead,     FsCall::kWrite,       FsCall::kReadAt,
    FsCall::kWriteAt,        FsCall::kSeek,     FsCall::kSync,        FsCall::kClose,
    FsCall::kStat,           FsCall::kStatOpen, FsCall::kOpenDir,     FsCall::kReadDir,
    FsCall::kUnlink,         FsCall::kRename,   FsCall::kRenameNoReplace,
    FsCall::kLink,           FsCall::kLinkOpen, FsCall::kTruncate, FsCall::kSyncFileSystem,
    FsCall::kLease,    FsCall::kLock,     FsCall::kLockRange, FsCall::kFileSystemType, FsCall::kOpenWatchQueue,
    FsCall::kAddWatch,       FsCall::kRemoveWatch, FsCall::kReadWatchEvents};
constexpr int kErrors[] = {ENOSPC, EIO, EACCES};

bool Hidden(const std::string& name) { return !name.empty() && name[0] == '.'; }

/// Composes the message every write test writes.
void Compose(msgarea::MessageArea& area) {
  area.StartNewMessage();
  area.SetToName("Someone");
  area.SetDateText("03-07-94");
  area.SetTimeText("14:05");
  for (int i = 0; i < 40; ++i) area.AddTextLine(Text("line " + std::to_string(i)));
}

TEST(WriteFaults, AFailedWriteLeavesNoPartialFileAndReplacesNothing) {
  const Bytes existing = RawMessage().Field(0, "existing").Terminated();
  // The bytes a fault-free write produces.
  Bytes complete;
  {
    ScratchDir dir;
    FixedClock clock({2007, 3, 5, 14, 7, 9, 0});
    WriteFile(dir / "2.MSG", existing);
    AreaPtr area = OpenArea(dir.str());
    Compose(*area);
    ASSERT_EQ(area->WriteMessage(), 0);
    complete = ReadFile(dir / "3.msg");
  }

  int runs = 0;
  for (FsCall kind : kKinds) {
    for (int err : kErrors) {
      for (std::uint64_t n = 1;; ++n) {
        ScratchDir dir;
        FixedClock clock({2007, 3, 5, 14, 7, 9, 0});
        WriteFile(dir / "2.MSG", existing);
        AreaPtr area = OpenArea(dir.str());
        Compose(*area);
        support::ResultCode rc;
        std::uint64_t callsOfKind;
        {
          FaultyFileSystem faulty;
          faulty.FailAt(n, err, kind);
          rc = area->WriteMessage();
          callsOfKind = faulty.Calls(kind);
        }
        ++runs;
        const std::string where = "call " + std::to_string(n) + " of kind " +
                                  std::to_string(static_cast<int>(kind)) + ", errno " +
                                  std::to_string(err) + ", result " + std::to_string(rc);
        EXPECT_EQ(ReadFile(dir / "2.MSG"), existing) << where;
        for (const std::string& name : Entries(dir.path())) {
          if (name == "2.MSG") continue;
          if (Hidden(name)) {
            // Only a failed removal of the temp file may leave it, and it is
            // then a second name of a complete message.
            EXPECT_EQ(kind, FsCall::kUnlink) << where << ": " << name;
            continue;
          }
          EXPECT_EQ(name, "3.msg") << where;
          EXPECT_EQ(ReadFile(dir / name), complete) << where << ": partial " << name;
        }
        if (rc == 0) {
          EXPECT_EQ(ReadFile(dir / "3.msg"), complete) << where;
          EXPECT_EQ(area->MessageNumber(), 3) << where;
        } else {
          EXPECT_FALSE(fs::exists(dir / "3.msg")) << where << ": a failure leaves no message";
        }
        if (n > callsOfKind) break;  // this run made fewer such calls: all covered
      }
    }
  }
  EXPECT_GT(runs, 50);
}

TEST(WriteFaults, RewriteKeepsEitherTheOldOrTheNewMessage) {
  const Bytes before = RawMessage().Field(36, "Old").Text("old text\r").Terminated();
  const Bytes after = RawMessage().Field(36, "New").Text("old text\r").Terminated();
  for (FsCall kind : kKinds) {
    for (int err : kErrors) {
      for (std::uint64_t n = 1;; ++n) {
        ScratchDir dir;
        WriteFile(dir / "3.MSG", before);
        AreaPtr area = OpenArea(dir.str());
        area->SetMessageNumber(3);
        area->ReadMessage();
        area->SetToName("New");
        std::uint64_t callsOfKind;
        {
          FaultyFileSystem faulty;
          faulty.FailAt(n, err, kind);
          area->RewriteMessage();
          callsOfKind = faulty.Calls(kind);
        }
        const std::string where = "call " + std::to_string(n) + " of kind " +
                                  std::to_string(static_cast<int>(kind)) + ", errno " +
                                  std::to_string(err);
        Bytes now = ReadFile(dir / "3.MSG");
        EXPECT_TRUE(now == before || now == after) << where;
        for (const std::string& name : Entries(dir.path()))
          EXPECT_TRUE(name == "3.MSG" || (Hidden(name) && kind == FsCall::kUnlink)) << where << ": " << name;
        if (n > callsOfKind) break;
      }
    }
  }
}

TEST(WriteFaults, WithoutHardLinksARenameStandsIn) {
  for (int err : {EPERM, EXDEV, EOPNOTSUPP}) {
    ScratchDir dir;
    WriteFile(dir / "2.MSG", std::string("taken"));
    AreaPtr area = OpenArea(dir.str());
    Compose(*area);
    FaultyFileSystem noTmpfile;
    noTmpfile.FailAt(1, EOPNOTSUPP, FsCall::kLinkOpen, /*sticky=*/true);
    FaultyFileSystem faulty(static_cast<platform::FileSystem&>(noTmpfile));
    faulty.FailAt(1, err, FsCall::kLink, /*sticky=*/true);
    ASSERT_EQ(area->WriteMessage(), 0) << err;
    EXPECT_EQ(area->MessageNumber(), 3);
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"2.MSG", "3.msg"})) << err;
    AreaPtr reader = OpenArea(dir.str());
    reader->SetMessageNumber(3);
    reader->ReadMessage();
    EXPECT_EQ(reader->GetToName().str(), "Someone");
  }
}

/// Without unnamed files, another writer's sweep of dead temp files comes
/// between this writer's create of its temp file and its lock: it takes
/// the lock first and the name out (`takeOut`), or holds the lock still.
class SweptBeforeTheLock final : public test_common::ForwardingFileSystem {
 public:
  explicit SweptBeforeTheLock(bool takeOut) : takeOut_(takeOut) {}
  ~SweptBeforeTheLock() override {
    if (sweeper_ >= 0) (void)inner_.Close(sweeper_);
  }
  int Open(int d, const std::string& p, int f, unsigned m, int* fd) override {
    if ((f & O_TMPFILE) == O_TMPFILE) return EOPNOTSUPP;
    const int err = inner_.Open(d, p, f, m, fd);
    if (err == 0 && (f & O_EXCL) != 0 && p.rfind(".wp", 0) == 0 && swept_.empty()) {
      dir_ = d;
      swept_ = p;
      fd_ = *fd;
    }
    return err;
  }
  int Lock(int fd, LockRequest r) override {
    if (fd == fd_ && !sweptOnce_) {
      sweptOnce_ = true;
      EXPECT_EQ(inner_.Open(dir_, swept_, O_RDONLY, 0, &sweeper_), 0);
      EXPECT_EQ(inner_.Lock(sweeper_, LockRequest::kTry), 0);
      if (takeOut_) {
        EXPECT_EQ(inner_.Unlink(dir_, swept_), 0);
        (void)inner_.Close(sweeper_);  // the sweep is over, its lock given back
        sweeper_ = -1;
      }
    }
    return inner_.Lock(fd, r);
  }
  std::string swept_;

 private:
  bool takeOut_;
  bool sweptOnce_ = false;
  int dir_ = -1, fd_ = -1, sweeper_ = -1;
};

TEST(WriteFaults, ASweepBetweenATempFilesCreateAndItsLockCostsTheWriterOnlyThatName) {
  for (const bool takeOut : {true, false}) {
    SCOPED_TRACE(takeOut ? "the sweep took the name out" : "the sweep holds the lock");
    ScratchDir dir;
    AreaPtr area = OpenArea(dir.str());
    Compose(*area);
    {
      SweptBeforeTheLock swept(takeOut);
      FaultyFileSystem installed(static_cast<platform::FileSystem&>(swept));
      ASSERT_EQ(area->WriteMessage(), 0);
      ASSERT_FALSE(swept.swept_.empty()) << "no temp file was made";
      // Left to the sweep that holds it, which takes it out next.
      std::vector<std::string> want = {"2.msg"};
      if (!takeOut) want.insert(want.begin(), swept.swept_);
      EXPECT_EQ(Entries(dir.path()), want);
    }
    AreaPtr reader = OpenArea(dir.str());
    reader->SetMessageNumber(2);
    reader->ReadMessage();
    EXPECT_EQ(reader->GetToName().str(), "Someone");
  }
}

/// A file system without hard links, and as FAT through FUSE without a
/// rename that keeps an existing name when `noReplace` is false.
class NoLinks : public test_common::NoLinksFileSystem {
 public:
  explicit NoLinks(bool noReplace) : noReplace_(noReplace) {}
  int RenameNoReplace(int d, const std::string& from, const std::string& to) override {
    return noReplace_ ? inner_.RenameNoReplace(d, from, to) : EINVAL;
  }

 private:
  bool noReplace_;
};

TEST(WriteFaults, WithoutHardLinksAFailedStepLeavesNothing) {
  // The temp file's write, its sync before the rename, the rename itself.
  struct Case {
    FsCall kind;
    int err;
    int want;
  };
  const Case cases[] = {{FsCall::kWrite, ENOSPC, 101}, {FsCall::kSync, EIO, 101},
                        {FsCall::kRenameNoReplace, EIO, 103}, {FsCall::kRename, EIO, 103}};
  for (const bool noReplace : {true, false}) {
    for (const Case& c : cases) {
      if (noReplace == (c.kind == FsCall::kRename)) continue;  // a call that way never makes
      SCOPED_TRACE(std::string(noReplace ? "rename keeping names, " : "locked rename, ") +
                   std::to_string(static_cast<int>(c.kind)));
      ScratchDir dir;
      AreaPtr area = OpenArea(dir.str());
      Compose(*area);
      NoLinks noLinks(noReplace);
      FaultyFileSystem faulty(static_cast<platform::FileSystem&>(noLinks));
      faulty.FailAt(1, c.err, c.kind);
      EXPECT_EQ(area->WriteMessage(), c.want);
      EXPECT_EQ(area->MessageNumber(), 2);
      EXPECT_TRUE(Entries(dir.path()).empty()) << Entries(dir.path()).front();
    }
  }
}

/// A file system without hard links that looks at the area the moment the
/// new message is put in place.
class NoLinksWatchingThePublish final : public NoLinks {
 public:
  NoLinksWatchingThePublish(fs::path dir, bool noReplace) : NoLinks(noReplace), dir_(std::move(dir)) {}
  int Sync(int fd) override {
    ++syncs;
    return inner_.Sync(fd);
  }
  int RenameNoReplace(int d, const std::string& from, const std::string& to) override {
    Look(from, to);
    const int err = NoLinks::RenameNoReplace(d, from, to);
    if (err == 0) ++publishes;
    return err;
  }
  int Rename(int d, const std::string& from, const std::string& to) override {
    Look(from, to);
    // Renamed under the area's lock, which no other writer can take now.
    int probe = -1;
    EXPECT_EQ(inner_.Open(platform::kCurrentDirectory, dir_.string(), O_RDONLY | O_DIRECTORY, 0, &probe), 0);
    EXPECT_EQ(inner_.Lock(probe, LockRequest::kTry), EAGAIN) << "renamed without the area's lock";
    (void)inner_.Close(probe);
    const int err = inner_.Rename(d, from, to);
    if (err == 0) ++publishes;
    return err;
  }
  bool seenBefore = false;
  bool syncedBefore = true;
  std::uintmax_t renamedSize = 0;
  int publishes = 0;
  int syncs = 0;

 private:
  void Look(const std::string& from, const std::string& to) {
    // Until this step the name is not there at all: no reader finds a
    // claim or part of the message under it.
    seenBefore = seenBefore || fs::exists(dir_ / to);
    syncedBefore = syncedBefore && syncs > 0;
    renamedSize = fs::file_size(dir_ / from);
  }
  fs::path dir_;
};

// Where there are no hard links (FAT, SMB), the message goes in whole,
// synced, in one rename, under a free number; a taken one is passed over.
// Where the rename cannot keep a name either (FAT through FUSE), the
// rename is made under the area's lock after a look.
TEST(WriteFaults, WithoutHardLinksTheMessageAppearsWholeInOneStep) {
  Bytes complete;
  {
    ScratchDir dir;
    AreaPtr area = OpenArea(dir.str());
    Compose(*area);
    ASSERT_EQ(area->WriteMessage(), 0);
    complete = ReadFile(dir / "2.msg");
  }
  for (const bool noReplace : {true, false}) {
    SCOPED_TRACE(noReplace ? "rename keeping names" : "locked rename");
    ScratchDir dir;
    WriteFile(dir / "2.MSG", std::string("taken"));
    WriteFile(dir / "3.msg", std::string("taken too"));
    AreaPtr area = OpenArea(dir.str());
    Compose(*area);
    {
      NoLinksWatchingThePublish watching(dir.path(), noReplace);
      ASSERT_EQ(area->WriteMessage(), 0);
      EXPECT_EQ(watching.publishes, 1);
      EXPECT_FALSE(watching.seenBefore) << "the name held something before the message went in";
      EXPECT_TRUE(watching.syncedBefore) << "renamed before its bytes were synced";
      EXPECT_EQ(watching.renamedSize, complete.size());
    }
    EXPECT_EQ(area->MessageNumber(), 4);
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"2.MSG", "3.msg", "4.msg"})) << "no temp file left";
    AreaPtr reader = OpenArea(dir.str());
    reader->SetMessageNumber(4);
    reader->ReadMessage();
    EXPECT_EQ(reader->GetToName().str(), "Someone");
    EXPECT_EQ(ReadFile(dir / "2.MSG"), Bytes({'t', 'a', 'k', 'e', 'n'}));
  }
}

}  // namespace
}  // namespace msgarea_test
