// The fault sweep over the area's writing operations: WriteMessage,
// RewriteMessage and SetLastRead, each with its 1st, 2nd, ... file-system
// call failed with ENOSPC, EIO and EACCES. After every run: no file of the
// area is partial or damaged, a rewrite leaves the old or the new message,
// the result tells the truth, and a retry without faults completes the job.

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "call_log.h"
#include "common/area_ptr.h"
#include "fault_sweep.h"
#include "files.h"
#include "fixed_clock.h"
#include "msgarea/message_area.h"
#include "storedmsg/stored_msg_area_factory.h"
#include "common/faulty_file_system.h"

namespace reliability {
namespace {

using msgarea::MessageArea;
using support::ResultCode;

using test_common::AreaPtr;
using test_common::OpenArea;

/// A message of this suite's own: some header fields and a few lines.
void Compose(MessageArea& a, const std::string& to) {
  a.StartNewMessage();
  a.SetFromName("Fault Sweep");
  a.SetToName(support::Text(to));
  a.SetSubject("Nothing lost");
  a.SetDateText("03-05-07");
  a.SetTimeText("14:07");
  a.SetPrivate(true);
  a.SetLocal(true);
  for (int i = 0; i < 40; ++i) a.AddTextLine(support::Text("Line " + std::to_string(i) + " of a message that must arrive whole."));
}

/// An area with two messages, a last-read file and a stranger.
std::map<std::string, std::string> AreaFixture(const std::string& scratch) {
  AreaPtr area = OpenArea(scratch);
  Compose(*area, "First Reader");
  EXPECT_EQ(area->WriteMessage(), 0);
  Compose(*area, "Second Reader");
  EXPECT_EQ(area->WriteMessage(), 0);
  auto files = Snapshot(scratch);
  std::map<std::string, std::string> out;
  out["1.msg"] = files.at("2.msg");
  out["5.MSG"] = files.at("3.msg");
  out["LastRead"] = std::string("\x0a\x00\x14\x00\x1e\x00", 6);
  out["notes.txt"] = "not a message";
  return out;
}

bool IsHidden(const std::string& name) { return !name.empty() && name[0] == '.'; }

bool IsTempUnlink(const std::string& call) { return call.rfind("unlink .", 0) == 0; }

/// Entries of `after` that are not in `before`, split into visible ones and
/// hidden leftovers; entries of `before` must be unchanged unless listed in
/// `mayChange`.
struct Changes {
  std::map<std::string, std::string> added;
  std::set<std::string> hidden;
};

Changes Compare(const std::map<std::string, std::string>& before,
                const std::map<std::string, std::string>& after,
                const std::set<std::string>& mayChange = {}) {
  Changes c;
  for (auto& [name, bytes] : before) {
    if (mayChange.count(name)) continue;
    auto it = after.find(name);
    if (it == after.end())
      ADD_FAILURE() << name << " vanished";
    else
      EXPECT_EQ(it->second, bytes) << name << " changed";
  }
  for (auto& [name, bytes] : after) {
    if (before.count(name)) continue;
    if (IsHidden(name))
      c.hidden.insert(name);
    else
      c.added[name] = bytes;
  }
  return c;
}

/// Result codes a failure of that errno may surface as.
bool PlausibleCode(ResultCode rc, int err) {
  switch (err) {
    case ENOSPC: return rc == 101 || rc == 103;
    case EIO: return rc == 100 || rc == 101 || rc == 103;
    case EACCES: return rc == 5 || rc == 103;
  }
  return false;
}

class AreaFaultSweep : public ::testing::Test {
 protected:
  FixedClock clock_;
};

TEST_F(AreaFaultSweep, WriteMessageLeavesTheWholeMessageOrNone) {
  for (const SweepMode& mode : kSweepModes) {
    SCOPED_TRACE(mode.name);
    TempDir scratch;
    const auto fixture = AreaFixture(scratch.path());

    // The fault-free run: the bytes every injected run must produce or not at all.
    TempDir clean;
    Restore(clean.path(), fixture);
    ModeFileSystem logged(mode);
    CallLog log(logged.base());
    std::string want;
    {
      AreaPtr area = OpenArea(clean.path());
      Compose(*area, "Third Reader");
      test_common::FaultyFileSystem counting(log);
      ASSERT_EQ(area->WriteMessage(), 0);
      ASSERT_EQ(area->MessageNumber(), 6);
    }
    want = ReadFile(clean / "6.msg");
    ASSERT_FALSE(want.empty());

    ExpectModeTaken(log, mode);

    Sweep(std::string("WriteMessage, ") + mode.name, [&](int n, int err) {
      TempDir dir;
      Restore(dir.path(), fixture);
      AreaPtr area = OpenArea(dir.path());
      Compose(*area, "Third Reader");
      ResultCode rc;
      bool fired;
      {
        FaultyRun faulty(mode);
        faulty->FailAt(static_cast<std::uint64_t>(n), err);
        rc = area->WriteMessage();
        fired = faulty->Injected() > 0;
      }
      SCOPED_TRACE("the failed call: " + log.Describe(static_cast<std::size_t>(n)) +
                   ", result " + std::to_string(rc));
      Changes c = Compare(fixture, Snapshot(dir.path()));
      // When the temp name cannot be removed after the publish it stays as a
      // hidden second link to the published file: no scan sees it.
      if (!IsTempUnlink(log.Describe(static_cast<std::size_t>(n)))) {
        EXPECT_TRUE(c.hidden.empty()) << "temp file left behind: " << *c.hidden.begin();
      }
      if (rc == 0) {
        EXPECT_EQ(area->MessageNumber(), 6);
        EXPECT_EQ(c.added.size(), 1u);
        EXPECT_TRUE(c.added.count("6.msg") && c.added["6.msg"] == want)
            << "success reported without the whole message in place";
      } else {
        EXPECT_TRUE(c.added.empty()) << "failure reported, yet " << c.added.begin()->first
                                     << " is in the area";
        EXPECT_TRUE(PlausibleCode(rc, err)) << "result " << rc;
        // Kept for the next run: the retry writes it once, whole.
        EXPECT_EQ(area->WriteMessage(), 0);
        EXPECT_EQ(ReadFile(dir / "6.msg"), want);
      }
      return fired;
    });
  }
}

TEST_F(AreaFaultSweep, RewriteMessageLeavesTheOldOrTheNewMessage) {
  for (const SweepMode& mode : kSweepModes) {
    SCOPED_TRACE(mode.name);
    TempDir scratch;
    const auto fixture = AreaFixture(scratch.path());
    const std::string old = fixture.at("5.MSG");

    auto rewrite = [](MessageArea& a) { a.RewriteMessage(); };
    auto load = [](const std::string& dir) {
      AreaPtr area = OpenArea(dir);
      area->SetMessageNumber(5);
      area->ReadMessage();
      area->SetSubject("Rewritten in place");
      area->SetReceived(true);
      return area;
    };

    TempDir clean;
    Restore(clean.path(), fixture);
    ModeFileSystem logged(mode);
    CallLog log(logged.base());
    {
      AreaPtr area = load(clean.path());
      test_common::FaultyFileSystem counting(log);
      rewrite(*area);
    }
    const std::string want = ReadFile(clean / "5.MSG");
    ASSERT_NE(want, old);
    ASSERT_EQ(want.size(), old.size());

    ExpectModeTaken(log, mode);

    Sweep(std::string("RewriteMessage, ") + mode.name, [&](int n, int err) {
      TempDir dir;
      Restore(dir.path(), fixture);
      AreaPtr area = load(dir.path());
      bool fired;
      {
        FaultyRun faulty(mode);
        faulty->FailAt(static_cast<std::uint64_t>(n), err);
        rewrite(*area);
        fired = faulty->Injected() > 0;
      }
      SCOPED_TRACE("the failed call: " + log.Describe(static_cast<std::size_t>(n)));
      Changes c = Compare(fixture, Snapshot(dir.path()), {"5.MSG"});
      EXPECT_TRUE(c.added.empty()) << c.added.begin()->first << " appeared";
      EXPECT_TRUE(c.hidden.empty()) << "temp file left behind: " << *c.hidden.begin();
      std::string now = ReadFile(dir / "5.MSG");
      EXPECT_TRUE(now == old || now == want) << "5.MSG is a mix of old and new";
      rewrite(*area);
      EXPECT_EQ(ReadFile(dir / "5.MSG"), want);
      return fired;
    });
  }
}

/// SetLastRead cases: an entry inside the file, one beyond its end, and a
/// file that does not exist yet.
struct LastReadCase {
  const char* name;
  bool fileExists;
  std::int32_t user;
  std::int32_t number;
};

void PrintTo(const LastReadCase& k, std::ostream* os) { *os << k.name; }

class LastReadSweep : public AreaFaultSweep, public ::testing::WithParamInterface<LastReadCase> {};

std::uint16_t EntryAt(const std::string& bytes, std::size_t user) {
  if (bytes.size() < 2 * user + 2) return 0;
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[2 * user]) |
                                    static_cast<std::uint8_t>(bytes[2 * user + 1]) << 8);
}

TEST_P(LastReadSweep, SetLastReadChangesOnlyItsOwnEntry) {
  for (const SweepMode& mode : kSweepModes) {
    SCOPED_TRACE(mode.name);
    const LastReadCase& k = GetParam();
    TempDir scratch;
    auto fixture = AreaFixture(scratch.path());
    if (!k.fileExists) fixture.erase("LastRead");
    const std::string old = k.fileExists ? fixture.at("LastRead") : "";
    const std::size_t wantSize = std::max(old.size(), static_cast<std::size_t>(2 * k.user + 2));

    ModeFileSystem logged(mode);
    CallLog log(logged.base());
    {
      TempDir clean;
      Restore(clean.path(), fixture);
      AreaPtr area = OpenArea(clean.path());
      test_common::FaultyFileSystem counting(log);
      area->SetLastRead(k.user, k.number);
    }

    // (The pointer file is not a message: no view takes part either way.)

    Sweep(std::string("SetLastRead, ") + k.name + ", " + mode.name, [&](int n, int err) {
      TempDir dir;
      Restore(dir.path(), fixture);
      AreaPtr area = OpenArea(dir.path());
      bool fired;
      {
        FaultyRun faulty(mode);
        faulty->FailAt(static_cast<std::uint64_t>(n), err);
        area->SetLastRead(k.user, k.number);
        fired = faulty->Injected() > 0;
      }
      SCOPED_TRACE("the failed call: " + log.Describe(static_cast<std::size_t>(n)));
      Changes c = Compare(fixture, Snapshot(dir.path()), {"LastRead"});
      EXPECT_TRUE(c.hidden.empty()) << "temp file left behind: " << *c.hidden.begin();
      // A new pointer file gets the lower-case name.
      const std::string name = k.fileExists ? "LastRead" : "lastread";
      c.added.erase(name);
      EXPECT_TRUE(c.added.empty()) << c.added.begin()->first << " appeared";
      std::string now = fs::exists(dir / name) ? ReadFile(dir / name) : "";
      EXPECT_TRUE(now.size() == old.size() || now.size() == wantSize)
          << "LastRead is " << now.size() << " bytes";
      for (std::size_t u = 0; 2 * u < wantSize; ++u) {
        std::uint16_t v = EntryAt(now, u);
        if (static_cast<std::int32_t>(u) == k.user)
          EXPECT_TRUE(v == EntryAt(old, u) || v == static_cast<std::uint16_t>(k.number))
              << "entry " << u << " is " << v;
        else
          EXPECT_EQ(v, EntryAt(old, u)) << "entry " << u << " of another user changed";
      }
      area->SetLastRead(k.user, k.number);
      EXPECT_EQ(area->GetLastRead(k.user), k.number);
      return fired;
    });
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LastReadSweep,
                         ::testing::Values(LastReadCase{"entry inside the file", true, 1, 99},
                                           LastReadCase{"entry beyond the end", true, 5, 777},
                                           LastReadCase{"no file yet", false, 3, 120}),
                         [](const auto& info) {
                           return std::string(info.param.fileExists ? (info.param.user == 1 ? "Inside" : "Beyond") : "NoFile");
                         });

}  // namespace
}  // namespace reliability
