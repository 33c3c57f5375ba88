// WriteMessage and RewriteMessage under the power-cut simulator
// (tests/common/power_cut_file_system.h): for every state a disk can hold
// after a cut during the write, the area holds no new message or the
// whole one, never an empty or partial N.msg (a rewrite: the old message
// or the new one, whole); and once the write reported success, the
// message is on the disk. That takes the order of the syncs: the file's
// bytes, then its name, then the directory. Each way of publishing a
// message is cut, under the conservative model (the states the syncs
// make) and under the loose one (at every cut point, at least 20 states
// drawn from the changes not synced by then, or all there are).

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
  /// The conservative states, then at every cut point the loose ones.
  std::vector<PowerCutFileSystem::DurableState> AllStates() const {
    std::vector<PowerCutFileSystem::DurableState> all = States();
    for (std::uint64_t call = 0; call <= sim->Calls(); ++call) {
      auto loose = sim->LooseStates(call, 20, 20261226);
      all.insert(all.end(), loose.begin(), loose.end());
    }
    return all;
  }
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

TEST(WritePowerCut, AnyUnsyncedChangesKeptAtAnyCutLeaveNoMessageOrTheWholeOne) {
  Way ways[] = {{"unnamed file, linked", nullptr},
                {"temp name, linked", std::make_unique<NoUnnamedFiles>()},
                {"temp name, renamed", std::make_unique<NoLinks>()}};
  for (const Way& w : ways) {
    SCOPED_TRACE(w.name);
    platform::FileSystem& base = w.fs ? *w.fs : platform::RealFileSystem();
    CutWrite run(base);
    ASSERT_EQ(run.rc, 0);
    const std::vector<PowerCutFileSystem::DurableState> states = run.AllStates();
    const Bytes whole = ReadFile(run.area / "3.msg");
    for (const PowerCutFileSystem::DurableState& cut : states) {
      SCOPED_TRACE("cut after call " + std::to_string(cut.afterCall) + " (" + cut.sync + ")");
      run.sim->CutTo(cut);
      for (const std::string& name : Entries(run.area)) {
        if (name[0] == '.') continue;  // a temp name: no reader sees it
        EXPECT_EQ(ReadFile(run.area / name), name == "2.MSG" ? kExisting : whole)
            << name << " is readable and partial after the cut";
      }
      if (::testing::Test::HasFailure()) return;
    }
    std::printf("[ power    ] WriteMessage, %s, loose: %llu cut points, %zu states, each without the "
                "message or with all of it\n",
                w.name, static_cast<unsigned long long>(run.sim->Calls() + 1), states.size());
  }
}

/// RewriteMessage of 2.MSG under the simulator: read, a field changed, written back.
struct CutRewrite {
  ScratchDir root;
  fs::path area = root / "area";
  std::unique_ptr<PowerCutFileSystem> sim;
  Bytes rewritten;

  CutRewrite() {
    fs::create_directory(area);
    WriteFile(area / "2.MSG", kExisting);
    AreaPtr writer = OpenArea(area.string());
    sim = std::make_unique<PowerCutFileSystem>(std::vector<fs::path>{area}, root / "shadow");
    writer->SetMessageNumber(2);
    writer->ReadMessage();
    writer->SetToName("Someone else");
    writer->RewriteMessage();
    rewritten = ReadFile(area / "2.MSG");
  }
};

TEST(RewritePowerCut, EveryCutLeavesTheOldMessageOrTheNewOneWhole) {
  CutRewrite run;
  ASSERT_NE(run.rewritten, kExisting) << "the rewrite changed nothing";
  std::vector<PowerCutFileSystem::DurableState> states = run.sim->DurableStates();
  ASSERT_GE(states.size(), 2u);
  const std::size_t durable = states.size();
  for (std::uint64_t call = 0; call <= run.sim->Calls(); ++call) {
    auto loose = run.sim->LooseStates(call, 20, 20261226);
    states.insert(states.end(), loose.begin(), loose.end());
  }
  for (std::size_t i = 0; i < states.size(); ++i) {
    const PowerCutFileSystem::DurableState& cut = states[i];
    SCOPED_TRACE("cut after call " + std::to_string(cut.afterCall) + " (" +
                 (cut.sync.empty() ? std::string("before any sync") : cut.sync) + ")");
    run.sim->CutTo(cut);
    std::vector<std::string> readable;
    for (const std::string& name : Entries(run.area))
      if (name[0] != '.') readable.push_back(name);  // a temp name: no reader sees it
    ASSERT_EQ(readable, std::vector<std::string>{"2.MSG"});
    const Bytes now = ReadFile(run.area / "2.MSG");
    EXPECT_TRUE(now == kExisting || now == run.rewritten) << "2.MSG is torn after the cut (" << now.size() << " bytes)";
    // The last sync is the rewrite's own: reported done, it is on the disk.
    if (i + 1 == durable) {
      EXPECT_EQ(now, run.rewritten) << "rewritten, and the old message back after the cut";
    }
    if (::testing::Test::HasFailure()) return;
  }
  std::printf("[ power    ] RewriteMessage: %zu states a disk can hold after a cut (%zu of them the syncs'), "
              "each with the old message or the new one, whole\n",
              states.size(), durable);
}

}  // namespace
}  // namespace msgarea_test
