// WriteMessage under the power-cut simulator (tests/common/power_cut_file_system.h):
// for every state a disk can hold after a cut during the write, the area
// holds no new message or the whole one, never an empty or partial N.msg;
// and once the write reported success, the message is on the disk. That
// takes the order of the syncs: the file's bytes, then its name, then the
// directory. Each way of publishing a message is cut.

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "area_fixture.h"
#include "common/forwarding_file_system.h"
#include "common/power_cut_file_system.h"
#include "platform/context.h"

namespace msgarea_test {
namespace {

using test_common::PowerCutFileSystem;

/// A file system without unnamed files: the message is staged under a
/// hidden temp name and linked.
class NoUnnamedFiles : public test_common::ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  int Open(int d, const std::string& p, int f, unsigned m, int* fd) override {
    if ((f & O_TMPFILE) == O_TMPFILE) return EOPNOTSUPP;
    return inner_.Open(d, p, f, m, fd);
  }
};

/// Nor hard links, as FAT or SMB: the temp file is renamed into place.
class NoLinks final : public NoUnnamedFiles {
 public:
  using NoUnnamedFiles::NoUnnamedFiles;
  int Link(int, const std::string&, const std::string&) override { return EPERM; }
  int LinkOpen(int, int, const std::string&) override { return EPERM; }
};

const Bytes kExisting = RawMessage().Field(36, "Earlier").Text("kept\r").Terminated();

/// One write into an area holding 2.MSG, under the simulator over `base`.
struct CutWrite {
  ScratchDir root;
  fs::path area = root / "area";
  std::unique_ptr<PowerCutFileSystem> sim;
  support::ResultCode rc = -1;

  explicit CutWrite(platform::FileSystem& base) {
    fs::create_directory(area);
    WriteFile(area / "2.MSG", kExisting);
    FixedClock clock({2007, 3, 5, 14, 7, 9, 0});  // the same bytes in every run
    AreaPtr writer = OpenArea(area.string());
    sim = std::make_unique<PowerCutFileSystem>(std::vector<fs::path>{area}, root / "shadow", base);
    writer->StartNewMessage();
    writer->SetToName("Someone");
    writer->SetSubject("Whole or not at all");
    for (int i = 0; i < 40; ++i) writer->AddTextLine(support::Text("line " + std::to_string(i)));
    rc = writer->WriteMessage();
  }
  const std::vector<PowerCutFileSystem::DurableState>& States() const { return sim->DurableStates(); }
  /// The area as the disk holds it in state s (the simulator uninstalled).
  void CutTo(const PowerCutFileSystem::DurableState& s) {
    sim->CutTo(s);
    sim.reset();
  }
};

struct Way {
  const char* name;
  std::unique_ptr<platform::FileSystem> fs;  // null: the real one
};

TEST(WritePowerCut, EveryCutLeavesNoMessageOrTheWholeOne) {
  Way ways[] = {{"unnamed file, linked", nullptr},
                {"temp name, linked", std::make_unique<NoUnnamedFiles>()},
                {"temp name, renamed", std::make_unique<NoLinks>()}};
  for (const Way& w : ways) {
    SCOPED_TRACE(w.name);
    platform::FileSystem& base = w.fs ? *w.fs : platform::RealFileSystem();
    Bytes whole;
    std::size_t states = 0;
    {
      CutWrite run(base);
      ASSERT_EQ(run.rc, 0);
      states = run.States().size();
      run.sim.reset();
      whole = ReadFile(run.area / "3.msg");
      ASSERT_GT(whole.size(), 190u);
    }
    ASSERT_GE(states, 2u) << "no sync made the message durable";

    for (std::size_t j = 0; j < states; ++j) {
      CutWrite run(base);
      ASSERT_EQ(run.States().size(), states);
      const PowerCutFileSystem::DurableState cut = run.States()[j];
      SCOPED_TRACE("cut after call " + std::to_string(cut.afterCall) + " (" +
                   (cut.sync.empty() ? std::string("before any sync") : "after the " + cut.sync) + ")");
      run.CutTo(cut);
      bool published = false;
      for (const std::string& name : Entries(run.area)) {
        if (name == "2.MSG") {
          EXPECT_EQ(ReadFile(run.area / name), kExisting);
        } else if (name[0] != '.') {  // a temp name: no reader sees it
          EXPECT_EQ(name, "3.msg");
          EXPECT_EQ(ReadFile(run.area / name), whole) << name << " is readable and partial after the cut";
          published = true;
        }
      }
      // The last sync is the write's own: reported written, it is on the disk.
      if (j + 1 == states) {
        EXPECT_TRUE(published) << "written, and gone after the cut";
      }
    }
    if (::testing::Test::HasFailure()) return;
    std::printf("[ power    ] WriteMessage, %s: %zu states a disk can hold after a cut, "
                "each without the message or with all of it\n",
                w.name, states);
  }
}

}  // namespace
}  // namespace msgarea_test
