// Concurrent writers: two processes write into one area at once, through
// the layer, each its own numbered series: both posting, and one posting
// beside one publishing in batches. Afterwards every message is there
// once and whole, each writer's in the order it wrote them.

#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "area_test.h"

namespace conformance {
namespace {

// A multiple of kBatchSize, so the batching writer makes eight full batches of five.
constexpr int kPerWriter = 40;
constexpr int kBatchSize = 5;

Message WriterMessage(char writer, int i) {
  // Adding 1000 keeps the index four digits wide for the whole series: index 7 of writer A gives
  // "A 1007", the six characters the test checks for and parses back.
  const std::string id = std::string(1, writer) + " " + std::to_string(1000 + i);
  Message m = SampleMessage(id, {"writer " + id, "second line of " + id});
  m.from = support::Text(std::string("Writer ") + writer);
  return m;
}

/// Writes the series of `writer`; 0 when every message went in.
int WriteSeries(const msgbase::AreaSpec& where, char writer, bool inBatches) {
  auto opened = msgbase::OpenMessageBase(where);
  if (!opened.ok()) return 1;
  MessageBase& base = *opened.value;
  // The index moves on inside the body, once for each message posted or staged, so both ways of
  // writing share one count.
  for (int i = 0; i < kPerWriter;) {
    if (!inBatches) {
      if (!base.Post(WriterMessage(writer, i++)).ok()) return 2;
      continue;
    }
    auto batch = base.NewBatch();
    std::vector<std::size_t> staged;
    for (int j = 0; j < kBatchSize && i < kPerWriter; ++j) {
      auto s = batch->Stage(WriterMessage(writer, i++));
      if (!s.ok()) return 3;
      staged.push_back(s.value);
    }
    // Published in the order staged, so that numbers rise with the index. The other writer may
    // take numbers in between.
    for (std::size_t s : staged)
      if (!batch->Publish(s).ok()) return 4;
    if (!batch->MakeDurable().ok()) return 5;
  }
  return 0;
}

struct Pairing {
  const char* name;
  bool inBatches[2];
};
const Pairing kPairings[] = {{"both posting", {false, false}},
                             {"one posting, one publishing in batches", {false, true}}};

class ConcurrentWriters : public AreaTest {};

TEST_P(ConcurrentWriters, EveryMessageOnceWholeAndEachWritersInItsOrder) {
  const char kWriters[] = {'A', 'B'};
  for (const Pairing& p : kPairings) {
    SCOPED_TRACE(p.name);
    // A new area for each pairing, as the counts below assume it starts empty.
    ScratchArea area(type());
    // Both start together: each waits for the start pipe to close.
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> children;
    for (int w = 0; w < 2; ++w) {
      const pid_t pid = ::fork();
      // The read returns at end of file, which comes only when no process holds the write end. So
      // each child closes its own copy first, and the parent's close after both forks releases
      // them together. Leaving by _exit keeps the child from removing the parent's temp directory.
      if (pid == 0) {
        ::close(start[1]);
        char c;
        (void)!::read(start[0], &c, 1);
        ::_exit(WriteSeries(area.where, kWriters[w], p.inBatches[w]));
      }
      children.push_back(pid);
    }
    ::close(start[0]);
    ::close(start[1]);
    for (pid_t pid : children) {
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      // The status printed is the raw wait status: a writer that returned 3 shows as 768.
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed: " << status;
    }

    auto base = OpenArea(area.where);
    ASSERT_TRUE(base);
    // writer -> (index -> number)
    std::map<char, std::map<int, std::int32_t>> written;
    for (std::int32_t n : NumbersOf(*base)) {
      const Message read = ReadOrFail(*base, n);
      const std::string subject = read.subject.str();
      // Also guards the parsing below, which takes "B 1012" as writer B, index 12.
      ASSERT_EQ(subject.size(), 6u) << "message " << n << " is none that was written: " << subject;
      const char writer = subject[0];
      const int i = std::stoi(subject.substr(2)) - 1000;
      SCOPED_TRACE("message " + std::to_string(n) + ", " + subject);
      ExpectReadsAs(type(), read, WriterMessage(writer, i));
      EXPECT_TRUE(written[writer].emplace(i, n).second) << "there twice";
    }
    for (char writer : kWriters) {
      SCOPED_TRACE(std::string("writer ") + writer);
      ASSERT_EQ(written[writer].size(), static_cast<std::size_t>(kPerWriter));
      std::int32_t last = 0;
      // The map runs in index order, so the numbers must rise strictly; gaps are allowed.
      for (const auto& [i, n] : written[writer]) {
        EXPECT_GT(n, last) << "message " << i << " numbered below the one written before it";
        last = n;
      }
    }
    EXPECT_EQ(base->Count().value, 2 * kPerWriter);
  }
}

INSTANTIATE_TEST_SUITE_P(Conformance, ConcurrentWriters, ::testing::ValuesIn(AreaTypes()), AreaTypeName);

}  // namespace
}  // namespace conformance
