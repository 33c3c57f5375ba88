// Recovery from a death at every call: the batch (cut_batch.h) runs in a
// child process that dies (_exit: nothing cleaned up, nothing flushed by
// the program) just before its 1st, 2nd, 3rd ... file-system call, until
// a run ends before the call it was to die at. The tokens it recorded
// reach the parent through a pipe, as a journal would keep them; then the
// parent checks the area through the layer (ExpectWholeAfterCut). Swept on
// each file system of file_systems.h.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "child.h"
#include "common/faulty_file_system.h"
#include "cut_batch.h"
#include "file_systems.h"

namespace conformance {
namespace {

constexpr int kDied = 77;
constexpr int kFailed = 78;

/// Tokens as one write to a pipe: a count, then each one's size and bytes.
std::string Encoded(const std::vector<msgbase::Token>& tokens) {
  std::string out;
  auto put = [&out](std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); };
  put(static_cast<std::uint32_t>(tokens.size()));
  for (const msgbase::Token& t : tokens) {
    put(static_cast<std::uint32_t>(t.bytes.size()));
    out += t.bytes;
  }
  return out;
}

/// The tokens of a whole record; none when the record is not whole.
std::vector<msgbase::Token> Decoded(const std::string& in) {
  std::vector<msgbase::Token> tokens;
  std::size_t at = 0;
  auto get = [&](std::uint32_t* v) {
    if (in.size() - at < sizeof *v) return false;
    std::memcpy(v, in.data() + at, sizeof *v);
    at += sizeof *v;
    return true;
  };
  std::uint32_t count = 0, size = 0;
  if (!get(&count)) return {};
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!get(&size) || in.size() - at < size) return {};
    tokens.push_back({in.substr(at, size)});
    at += size;
  }
  return tokens;
}

/// The batch in a child over `files` that dies just before call `k`;
/// its exit code (kDied when it died there). The tokens it recorded in *tokens.
int RunDyingAt(const msgbase::AreaSpec& where, platform::FileSystem& files, std::uint64_t k,
               std::vector<msgbase::Token>* tokens) {
  int pipefd[2];
  if (::pipe(pipefd) != 0) return -1;
  const int code = InChild([&] {
    ::close(pipefd[0]);
    test_common::FaultyFileSystem dying(files);
    dying.OnCall([k](std::uint64_t n, test_common::FsCall) {
      if (n == k) ::_exit(kDied);
    });
    auto base = msgbase::OpenMessageBase(where);
    if (!base.ok()) return kFailed;
    const bool done = RunBatch(*base.value, [&](const std::vector<msgbase::Token>& staged) {
      const std::string record = Encoded(staged);
      // One write, within a pipe's atomic size: the record is there whole or not at all.
      if (::write(pipefd[1], record.data(), record.size()) != static_cast<ssize_t>(record.size()))
        ::_exit(kFailed);
    });
    return done ? 0 : kFailed;
  });
  ::close(pipefd[1]);
  std::string record;
  char buf[512];
  for (ssize_t got; (got = ::read(pipefd[0], buf, sizeof buf)) > 0;)
    record.append(buf, static_cast<std::size_t>(got));
  ::close(pipefd[0]);
  *tokens = Decoded(record);
  return code;
}

class CrashRecovery : public AreaTest {};

TEST_P(CrashRecovery, AfterADeathAtAnyCallOnlyWholeMessagesInOrderAndEachTokenTellsTrue) {
  SweptFileSystems kinds;
  for (const SweptFileSystem& kind : kinds.All()) {
    SCOPED_TRACE(kind.name);
    int deaths = 0;
    for (std::uint64_t k = 1;; ++k) {
      SCOPED_TRACE("died before call " + std::to_string(k));
      ScratchArea area(type(), MemoryBase());
      std::int32_t before = 0;
      {
        auto base = OpenArea(area.where);
        ASSERT_TRUE(base);
        auto n = base->Post(MessageBefore());
        ASSERT_TRUE(n.ok()) << n.status.Describe();
        before = n.value;
      }
      std::vector<msgbase::Token> tokens;
      const int code = RunDyingAt(area.where, *kind.files, k, &tokens);
      ASSERT_TRUE(code == kDied || code == 0) << "the batch failed: " << code;
      const std::size_t published = ExpectWholeAfterCut(type(), area.where, before, tokens);
      if (HasFailure()) return;
      if (code == 0) {
        EXPECT_EQ(published, BatchMessages().size()) << "a batch that ran to its end";
        break;
      }
      ++deaths;
    }
    EXPECT_GT(deaths, 0);
    std::printf("[ crash    ] %s, %s: died before each of %d calls in turn\n", type().name, kind.name, deaths);
  }
}

INSTANTIATE_TEST_SUITE_P(Conformance, CrashRecovery, ::testing::ValuesIn(AreaTypes()), AreaTypeName);

}  // namespace
}  // namespace conformance
