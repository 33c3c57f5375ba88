// The real `msgarea pack` of an area of 20,000 messages while two writers
// (forked children, through the library's WriteMessage) add 1,000 each.
// The writers have written 100 each when the pack starts, hold 500 until
// its journal is there, so that these go in while the pack moves the
// files, and their last 100 until it has ended. After it: every one of the 22,000 messages is there
// once, whole, under a number no other file has; the 20,000 are numbered
// 2, 3, ... in their old order with their links following them; each
// writer's messages are in the order it wrote them; a message written
// before the pack started is in the packed range, one begun after the pack
// ended above it, and the packed range holds no gap.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "common/area_ptr.h"
#include "files.h"
#include "fixed_clock.h"
#include "storedmsg/pack_journal.h"
#include "pack_area.h"
#include "pack_big_area.h"
#include "platform/context.h"

namespace reliability {
namespace {

constexpr int kArea = 20000;
constexpr int kWriters = 2;
constexpr int kEach = 1000;
// Each writer's messages: 100 before the pack starts, 300 after that,
// 500 once its journal is there (the moves have begun), 100 after its end.
constexpr int kBeforePack = 100;
constexpr int kMovesFrom = 400;
constexpr int kAfterPackFrom = 900;

std::string WriterSubject(int w, int i) { return "Writer " + std::to_string(w) + " #" + std::to_string(i); }

/// Shared by the test and its writers (an anonymous shared mapping).
struct Shared {
  std::atomic<int> packStarted{0}, packEnded{0};
  std::atomic<int> written[kWriters] = {};
  std::atomic<int> failures{0};
  std::atomic<int> whileJournalled{0};  // writes begun and ended with the journal there
  // Per message: 1 when it was written before the pack started, 2 when it
  // was begun after the pack ended, 0 otherwise.
  std::uint8_t when[kWriters][kEach] = {};
};

void Compose(msgarea::MessageArea& a, int w, int i) {
  a.StartNewMessage();
  a.SetFromName(support::Text("Writer " + std::to_string(w)));
  a.SetToName("All");
  a.SetSubject(support::Text(WriterSubject(w, i)));
  a.SetDateText("03-05-07");
  a.SetTimeText("14:07");
  a.SetLocal(true);
  for (int line = 0; line < 3; ++line)
    a.AddTextLine(support::Text("Line " + std::to_string(line) + " of " + WriterSubject(w, i) + "."));
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

/// Waits for `ready`; false after a minute.
template <typename Ready>
bool WaitFor(Ready ready) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

/// The writer's child: message i to its scratch area (the bytes it must
/// have in the end, "i+2.msg" there) and then to the area.
[[noreturn]] void Writer(Shared* s, int w, const std::string& area, const std::string& scratch) {
  platform::InstallFileSystem(nullptr);  // the views of this process, not the parent's
  FixedClock clock;
  test_common::AreaPtr own = test_common::OpenArea(scratch);
  test_common::AreaPtr shared = test_common::OpenArea(area);
  const std::string journal = area + "/" + storedmsg::kPackJournalName;
  for (int i = 0; i < kEach; ++i) {
    if (i == kBeforePack && !WaitFor([&] { return s->packStarted.load() == 1; })) ++s->failures;
    if (i == kMovesFrom && !WaitFor([&] { return Exists(journal) || s->packEnded.load() == 1; }))
      ++s->failures;
    if (i == kAfterPackFrom && !WaitFor([&] { return s->packEnded.load() == 1; })) ++s->failures;
    Compose(*own, w, i);
    if (own->WriteMessage() != 0) ++s->failures;
    const bool ended = s->packEnded.load() == 1;
    const bool journalled = Exists(journal);
    Compose(*shared, w, i);
    if (shared->WriteMessage() != 0) ++s->failures;
    if (s->packStarted.load() == 0) s->when[w][i] = 1;
    else if (ended) s->when[w][i] = 2;
    if (journalled && Exists(journal)) ++s->whileJournalled;
    ++s->written[w];
  }
  ::_exit(0);
}

/// "packed N messages (highest number H): ..." -> H.
int HighestPacked(const std::string& out) {
  const std::size_t at = out.find("(highest number ");
  return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 16);
}

TEST(PackBesideWriters, EveryMessageOnceInOrderAndTheWritersAboveThePackedRange) {
  TempDir root(MemoryTempBase());
  const std::string area = root / "area";
  fs::create_directory(area);
  WriteBigArea(area, kArea);
  std::vector<std::string> scratch;
  for (int w = 0; w < kWriters; ++w) {
    scratch.push_back(root / ("scratch" + std::to_string(w)));
    fs::create_directory(scratch.back());
  }

  void* map = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  Shared* s = new (map) Shared;
  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = ::fork();
    if (pid == 0) Writer(s, w, area, scratch[w]);
    writers.push_back(pid);
  }
  EXPECT_TRUE(WaitFor([&] {
    for (int w = 0; w < kWriters; ++w)
      if (s->written[w].load() < kBeforePack) return false;
    return true;
  }));
  s->packStarted = 1;
  const ChildResult pack = RunChild(BinPath("msgarea"), {"pack", area}, root.path());
  s->packEnded = 1;
  for (pid_t pid : writers) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(s->failures.load(), 0) << "a write failed, or a writer waited in vain";
  ASSERT_EQ(pack.exitCode, 0) << pack.out << pack.err;
  const int highest = HighestPacked(pack.out);
  ASSERT_GT(highest, kArea) << pack.out;

  // The area, by number: one file each, all of them known.
  std::map<int, std::string> byNumber;
  std::map<std::string, int> numberOf;  // subject -> number
  for (const auto& [name, entry] : ReadArea(area)) {
    if (name == "LastRead") continue;
    ASSERT_TRUE(IsMessageName(name) && name == std::to_string(NumberOfName(name)) + ".msg")
        << name << " left in the area";
    const int n = NumberOfName(name);
    byNumber[n] = entry.bytes;
    EXPECT_TRUE(numberOf.emplace(SubjectOf(entry.bytes), n).second) << SubjectOf(entry.bytes) << " twice";
  }
  EXPECT_EQ(byNumber.size(), static_cast<std::size_t>(1 + kArea + kWriters * kEach));

  // The 20,000: numbered 2, 3, ... in their old order, whole, their links
  // following them; message 1 and the last-read numbers moved with them.
  int misplaced = 0, damaged = 0;
  for (int k = 0; k < kArea; ++k) {
    auto it = byNumber.find(NewNumberOf(k));
    misplaced += it == byNumber.end() || SubjectOf(it->second) != BigSubject(k);
    damaged += it != byNumber.end() && it->second != BigMessage(k, kArea, true);
  }
  EXPECT_EQ(misplaced, 0) << "messages not at their packed numbers";
  EXPECT_EQ(damaged, 0) << "messages whose bytes or links are not as packed";
  EXPECT_EQ(byNumber[1], HighWaterMessage(static_cast<std::uint16_t>(HighWaterAfter(kArea))));
  EXPECT_EQ(ReadFile(area + "/LastRead"), LastReadBytes(BigLastRead(kArea, true, highest)));

  // The writers' messages: whole, each writer's in its order, the packed
  // range without a gap, and each side of it as the moment of the write says.
  std::set<int> packedNumbers;
  for (const auto& [n, bytes] : byNumber)
    if (n <= highest) packedNumbers.insert(n);
  EXPECT_EQ(packedNumbers.size(), static_cast<std::size_t>(highest)) << "a gap in the packed range";
  int before = 0, after = 0, inPack = 0;
  for (int w = 0; w < kWriters; ++w) {
    int last = 0;
    for (int i = 0; i < kEach; ++i) {
      SCOPED_TRACE(WriterSubject(w, i));
      auto it = numberOf.find(WriterSubject(w, i));
      ASSERT_NE(it, numberOf.end()) << "lost";
      const int n = it->second;
      EXPECT_EQ(byNumber[n], ReadFile(scratch[w] + "/" + std::to_string(i + 2) + ".msg")) << "not whole";
      EXPECT_GT(n, last) << "out of its writer's order";
      last = n;
      if (s->when[w][i] == 1) {
        ++before;
        EXPECT_LE(n, highest) << "written before the pack, not packed";
      } else if (s->when[w][i] == 2) {
        ++after;
        EXPECT_GT(n, highest) << "written after the pack, inside the packed range";
      }
      inPack += n <= highest;
      if (::testing::Test::HasFailure()) return;
    }
  }
  EXPECT_GE(before, kWriters * kBeforePack);
  EXPECT_GE(after, kWriters * (kEach - kAfterPackFrom));
  EXPECT_GT(s->whileJournalled.load(), 0) << "no write overlapped the pack's moves";
  std::printf("[ pack     ] %d messages packed while %d writers added %d each: %d written before the "
              "pack started, %d while its journal was there, %d after it ended; %d of theirs "
              "packed, the highest packed number %d\n",
              kArea, kWriters, kEach, before, s->whileJournalled.load(), after, inPack, highest);
  ::munmap(map, sizeof(Shared));
}

}  // namespace
}  // namespace reliability
