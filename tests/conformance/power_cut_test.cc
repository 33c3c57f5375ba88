// Every power-cut state: the batch (cut_batch.h) runs under the power-cut
// simulator (tests/common/power_cut_file_system.h), which keeps what a disk
// would hold after a cut at each moment of the run: as many states as the
// run made syncs, and the one before the first. For each state, in a fresh
// run, the area's directories are turned into it and checked through the
// layer (ExpectWholeAfterCut): only whole messages, in order, each token
// found whole exactly when its message is readable, never torn. After the
// last state, MakeDurable's, every message of the batch is there. Swept on
// each file system of file_systems.h.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/power_cut_file_system.h"
#include "cut_batch.h"
#include "file_systems.h"

namespace conformance {
namespace {

using test_common::PowerCutFileSystem;

/// One run of the batch under the simulator, the message before already
/// on the disk; its states, and the simulator (to cut with) in *sim.
struct CutRun {
  CutRun(const AreaType& type, platform::FileSystem& files) : area(type, MemoryBase()) {
    auto base = OpenArea(area.where);
    if (!base) return;
    before = base->Post(MessageBefore()).value;
    base.reset();
    sim = std::make_unique<PowerCutFileSystem>(type.directories(area.where), area.root / ".cut-shadow", files);
    base = OpenArea(area.where);
    ran = base && RunBatch(*base, [this](const std::vector<msgbase::Token>& t) { tokens = t; });
  }
  /// Turns the area into state `s` of the run, the simulator gone.
  void CutTo(std::size_t s) {
    sim->CutTo(sim->DurableStates()[s]);
    sim.reset();
    fs::remove_all(area.root / ".cut-shadow");
  }

  ScratchArea area;
  std::int32_t before = 0;
  std::unique_ptr<PowerCutFileSystem> sim;
  std::vector<msgbase::Token> tokens;
  bool ran = false;
};

class PowerCut : public AreaTest {};

TEST_P(PowerCut, AfterEveryCutOnlyWholeMessagesInOrderAndEachTokenTellsTrue) {
  SweptFileSystems kinds;
  for (const SweptFileSystem& kind : kinds.All()) {
    SCOPED_TRACE(kind.name);
    std::size_t states = 0;
    {
      CutRun reference(type(), *kind.files);
      ASSERT_TRUE(reference.ran);
      states = reference.sim->DurableStates().size();
    }
    for (std::size_t s = 0; s < states; ++s) {
      CutRun run(type(), *kind.files);
      ASSERT_TRUE(run.ran);
      ASSERT_EQ(run.sim->DurableStates().size(), states);
      const PowerCutFileSystem::DurableState& state = run.sim->DurableStates()[s];
      SCOPED_TRACE("cut after call " + std::to_string(state.afterCall) + " (" +
                   (state.sync.empty() ? std::string("before any sync") : "after the " + state.sync) + ")");
      run.CutTo(s);
      const std::size_t whole = ExpectWholeAfterCut(type(), run.area.where, run.before, run.tokens);
      if (s + 1 == states) {
        EXPECT_EQ(whole, BatchMessages().size()) << "made durable, and not all there";
      }
      if (HasFailure()) return;
    }
    std::printf("[ power    ] %s, %s: %zu states a disk can hold after a cut\n", type().name, kind.name, states);
  }
}

INSTANTIATE_TEST_SUITE_P(Conformance, PowerCut, ::testing::ValuesIn(AreaTypes()), AreaTypeName);

}  // namespace
}  // namespace conformance
