// Concurrency with the real binaries: several wordpost runs at once, each
// with its own door directory, into one e-mail directory; several
// `msgarea post` writers at once while readers loop over `list` and `show`
// and over the raw files. Every number distinct, every message whole, and
// no reader ever sees a partial file.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "files.h"

namespace reliability {
namespace {

/// The text from offset 190 to the final 0 of a stored message; empty when
/// the file is no whole message (shorter than a header, or no final 0).
bool WholeMessage(const std::string& bytes, std::string* text = nullptr) {
  if (bytes.size() < 191 || bytes.back() != '\0') return false;
  if (text) *text = bytes.substr(190, bytes.size() - 191);
  return true;
}

std::string ToName(const std::string& bytes) { return std::string(bytes.c_str() + 36); }

// Many `msgarea lastread` writers at once, each storing its own user's
// number: the file grows under their hands (user 65535 makes it 128 KiB),
// and no extension may write zeros over an entry another one stored.
TEST(Concurrency, LastReadWritersLoseNoEntry) {
  constexpr int kWriters = 60, kTrials = 30;
  for (int trial = 0; trial < kTrials; ++trial) {
    TempDir area;
    std::vector<std::unique_ptr<Child>> writers;
    std::vector<int> users;
    for (int w = 0; w < kWriters; ++w) {
      // High users: every writer lengthens the file, by many zero blocks.
      const int user = w == kWriters / 2 ? 65535 : 65000 - ((w * 997 + trial * 31) % 20000);
      users.push_back(user);
      writers.push_back(std::make_unique<Child>(
          BinPath("msgarea"),
          std::vector<std::string>{"lastread", area.path(), std::to_string(user), std::to_string(w + 1)},
          area.path()));
    }
    for (auto& c : writers) {
      ChildResult res = c->Wait(60);
      EXPECT_EQ(res.exitCode, 0) << res.out << res.err;
    }
    const std::string bytes = ReadFile(area / "lastread");
    int lost = 0;
    for (int w = 0; w < kWriters; ++w) {
      const std::size_t at = 2 * static_cast<std::size_t>(users[w]);
      const int stored = bytes.size() < at + 2
                             ? -1
                             : static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
      lost += stored != w + 1;
    }
    ASSERT_EQ(lost, 0) << "trial " << trial << ": entries overwritten by another writer's zeros";
  }
}

// Cron may start a run while the last one is still at work. Four runs
// started together over one door directory take their turns: all end
// normally, every notification goes out once, the log holds four runs.
// Four runs started at once over one door directory, on a new log: they
// take turns, every notice goes out once, and the log begins with its
// header block, once, whichever run created it.
TEST(Concurrency, RunsOverOneDoorDirectoryTakeTurns) {
  constexpr int kRuns = 4, kRounds = 20, kEach = 30;
  const std::string header = " \r\n\xFE\xFE\xFE Lexigrid Vantor - Version 1.10 - Log File\r\n";
  for (int round = 0; round < kRounds; ++round) {
    TempDir root;
    fs::create_directories(root / "door");
    fs::create_directory(root / "mail");
    for (int i = 0; i < kEach; ++i)
      WriteFile(root / ("door/MSG." + std::to_string(i)),
                "123456Player " + std::to_string(i) + "\r\nx\r\ny\r\nz\r\nGame " + std::to_string(i) + "\r\n");
    std::vector<std::unique_ptr<Child>> runs;
    for (int r = 0; r < kRuns; ++r)
      runs.push_back(std::make_unique<Child>(BinPath("wordpost"),
                                             std::vector<std::string>{"door", "mail"}, root.path()));
    for (auto& c : runs) {
      ChildResult res = c->Wait(120);
      EXPECT_FALSE(res.timedOut);
      EXPECT_EQ(res.exitCode, 0) << "round " << round << ": " << res.out << res.err;
    }
    auto mail = Snapshot(root / "mail");
    std::set<std::string> to;
    for (auto& [name, bytes] : mail) to.insert(ToName(bytes));
    EXPECT_EQ(mail.size(), static_cast<std::size_t>(kEach)) << "round " << round;
    EXPECT_EQ(to.size(), static_cast<std::size_t>(kEach)) << "round " << round << ": a notice twice";
    EXPECT_TRUE(Snapshot(root / "door").empty());
    const std::string log = ReadFile(root / "wordpost.log");
    int started = 0, finished = 0;
    for (std::size_t at = 0; (at = log.find(" - Started!", at)) != std::string::npos; ++at) ++started;
    for (std::size_t at = 0; (at = log.find(" - Finished!", at)) != std::string::npos; ++at) ++finished;
    EXPECT_EQ(started, kRuns) << log;
    EXPECT_EQ(finished, kRuns) << log;
    EXPECT_EQ(log.compare(0, header.size(), header), 0) << "round " << round << ": " << log;
    EXPECT_EQ(log.find(header, 1), std::string::npos) << "round " << round << ": " << log;
  }
}

// Runs that share a log (each with its own door directory) append at
// once: every line of every run is there, whole. The e-mail directory is
// missing, so that each notification adds a line of its own.
TEST(Concurrency, RunsSharingALogLeaveEveryLine) {
  constexpr int kRuns = 8, kEach = 25;
  TempDir root;
  for (int r = 0; r < kRuns; ++r) {
    fs::create_directories(root / ("door" + std::to_string(r)));
    for (int i = 0; i < kEach; ++i)
      WriteFile(root / ("door" + std::to_string(r) + "/MSG." + std::to_string(i)),
                "123456Player\r\nx\r\ny\r\nz\r\nGame\r\n");
  }
  std::vector<std::unique_ptr<Child>> runs;
  for (int r = 0; r < kRuns; ++r)
    runs.push_back(std::make_unique<Child>(
        BinPath("wordpost"), std::vector<std::string>{"door" + std::to_string(r), "no-mail"}, root.path()));
  for (auto& c : runs) EXPECT_EQ(c->Wait(120).exitCode, 0);
  const std::string log = ReadFile(root / "wordpost.log");
  int started = 0, finished = 0, doors = 0, kept = 0;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    ASSERT_FALSE(line.empty());
    ASSERT_EQ(line.back(), '\r') << "a torn line: " << line;
    started += line.find(" - Started!") != std::string::npos;
    finished += line.find(" - Finished!") != std::string::npos;
    doors += line.find("Lexigrid Dir: DOOR") != std::string::npos;
    kept += line.find(" kept for the next run") != std::string::npos;
  }
  EXPECT_EQ(started, kRuns) << log;
  EXPECT_EQ(finished, kRuns) << log;
  EXPECT_EQ(doors, kRuns) << log;
  EXPECT_EQ(kept, kRuns * kEach) << log;
}

// A run that finds another at work for the whole of its wait does nothing,
// says so (on standard error too, as under cron) and ends normally.
TEST(Concurrency, ARunThatCannotGetItsTurnLeavesAllForLater) {
  TempDir root;
  fs::create_directories(root / "door");
  fs::create_directory(root / "mail");
  WriteFile(root / "door/MSG.1", "123456Player\r\nx\r\ny\r\nz\r\nGame\r\n");
  const int held = ::open((root / "door").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);  // another run, at work
  // The test host's clock takes no time to wait, so the minute's wait
  // passes at once.
  test_common::ChildSetup setup;
  setup.env = {{"WORDPOST_TEST_CONSOLE", "plain"}};
  ChildResult r = Child(BinPath("wordpost_testhost"), {"door", "mail"}, root.path(), setup).Wait(60);
  ::close(held);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  const std::string what = "Another run is working in DOOR\\, nothing done: all left for the next run";
  EXPECT_NE(r.out.find(what), std::string::npos) << r.out;
  EXPECT_NE(r.err.find(what), std::string::npos) << r.err;
  EXPECT_NE(ReadFile(root / "wordpost.log").find(what), std::string::npos);
  EXPECT_TRUE(fs::exists(root / "door/MSG.1"));
  EXPECT_TRUE(Snapshot(root / "mail").empty());
}

TEST(Concurrency, WordpostRunsIntoOneAreaNeverCollide) {
  constexpr int kRuns = 6, kEach = 20;
  TempDir root;
  fs::create_directory(root / "mail");
  for (int r = 0; r < kRuns; ++r) {
    const std::string dir = root / ("run" + std::to_string(r));
    fs::create_directories(dir + "/door");
    for (int i = 0; i < kEach; ++i)
      WriteFile(dir + "/door/MSG." + std::to_string(i),
                "123456Player " + std::to_string(r) + "-" + std::to_string(i) +
                    "\r\nx\r\ny\r\nz\r\nGame " + std::to_string(r) + "-" + std::to_string(i) + "\r\n");
  }
  std::vector<std::unique_ptr<Child>> runs;
  for (int r = 0; r < kRuns; ++r)
    runs.push_back(std::make_unique<Child>(BinPath("wordpost"),
                                           std::vector<std::string>{"door", root / "mail"},
                                           root / ("run" + std::to_string(r))));
  for (auto& c : runs) {
    ChildResult res = c->Wait(120);
    EXPECT_FALSE(res.timedOut);
    EXPECT_EQ(res.exitCode, 0) << res.out << res.err;
  }

  auto mail = Snapshot(root / "mail");
  EXPECT_EQ(mail.size(), static_cast<std::size_t>(kRuns * kEach)) << "messages lost or added";
  std::set<std::string> recipients;
  std::set<long> numbers;
  for (auto& [name, bytes] : mail) {
    std::string text;
    ASSERT_TRUE(WholeMessage(bytes, &text)) << name << " is not whole";
    numbers.insert(std::stol(name));
    std::string to = ToName(bytes);
    EXPECT_TRUE(recipients.insert(to).second) << to << " got two notices";
    const std::string game = to.substr(std::string("Player ").size());
    EXPECT_EQ(text.substr(0, text.find('\r')), "\x03" "2Game " + game) << name;
  }
  EXPECT_EQ(numbers.size(), mail.size());
  for (int r = 0; r < kRuns; ++r)
    EXPECT_TRUE(Snapshot(root / ("run" + std::to_string(r)) + "/door").empty());
  std::printf("[ concur   ] %d wordpost runs at once, %d notifications each: %zu notices, %zu "
              "distinct numbers, all whole\n", kRuns, kEach, mail.size(), numbers.size());
}

TEST(Concurrency, PostWritersWhileReadersListAndShow) {
  constexpr int kWriters = 4, kEach = 25;
  TempDir root;
  const std::string area = root / "area";
  fs::create_directory(area);
  // Bodies of a few kilobytes, so a half-written file would be visible.
  auto body = [](int w, int i) {
    std::string b;
    for (int l = 0; l < 60; ++l) b += "writer " + std::to_string(w) + " message " + std::to_string(i) + " line " + std::to_string(l) + "\n";
    return b + "END " + std::to_string(w) + "-" + std::to_string(i) + "\n";
  };
  for (int w = 0; w < kWriters; ++w)
    for (int i = 0; i < kEach; ++i) WriteFile(root / ("body-" + std::to_string(w) + "-" + std::to_string(i)), body(w, i));

  std::atomic<bool> done{false};
  std::atomic<int> listsRun{0}, showsRun{0}, rawReads{0};
  std::vector<std::string> problems;
  std::mutex problemsLock;
  auto problem = [&](const std::string& p) {
    std::lock_guard<std::mutex> g(problemsLock);
    if (problems.size() < 20) problems.push_back(p);
  };

  // Reader 1: the tool, list then show of every listed number.
  std::thread toolReader([&] {
    while (!done) {
      ChildResult list = RunChild(BinPath("msgarea"), {"list", "--tsv", area}, root.path());
      ++listsRun;
      if (list.exitCode != 0) problem("list failed: " + list.err);
      std::istringstream rows(list.out);
      std::string row;
      while (std::getline(rows, row)) {
        std::string number = row.substr(0, row.find('\t'));
        std::string subject;
        {
          std::istringstream cols(row);
          std::string col;
          for (int c = 0; c < 4 && std::getline(cols, col, '\t'); ++c) subject = col;
        }
        ChildResult shown = RunChild(BinPath("msgarea"), {"show", area, number}, root.path());
        ++showsRun;
        if (shown.exitCode != 0) {
          problem("show " + number + " failed: " + shown.err);
        } else if (shown.out.find("END " + subject + "\n") == std::string::npos) {
          problem("show " + number + " (" + subject + ") is not whole:\n" + shown.out);
        }
      }
    }
  });
  // Reader 2: the raw files, as the tosser sees them.
  std::thread rawReader([&] {
    while (!done) {
      for (auto& [name, bytes] : Snapshot(area)) {
        ++rawReads;
        if (name[0] == '.') continue;  // a writer's temp file
        if (!WholeMessage(bytes)) problem(name + " seen partial (" + std::to_string(bytes.size()) + " bytes)");
      }
    }
  });

  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < kEach; ++i) {
        const std::string id = std::to_string(w) + "-" + std::to_string(i);
        ChildResult r = RunChild(BinPath("msgarea"),
                                 {"post", area, "--from", "Writer " + std::to_string(w), "--to", "All",
                                  "--subject", id},
                                 root.path(), root / ("body-" + id));
        if (r.exitCode != 0) problem("post " + id + " failed: " + r.err);
      }
    });
  }
  for (auto& t : writers) t.join();
  done = true;
  toolReader.join();
  rawReader.join();
  for (const std::string& p : problems) ADD_FAILURE() << p;

  // Afterwards: every message there once, under its own number, whole.
  auto files = Snapshot(area);
  std::set<std::string> subjects;
  for (auto& [name, bytes] : files) {
    ASSERT_TRUE(WholeMessage(bytes)) << name;
    std::string subject(bytes.c_str() + 72);
    EXPECT_TRUE(subjects.insert(subject).second) << subject << " twice";
    const int w = std::stoi(subject), i = std::stoi(subject.substr(subject.find('-') + 1));
    std::string want = body(w, i);
    for (char& c : want)
      if (c == '\n') c = '\r';
    EXPECT_EQ(bytes.substr(190, bytes.size() - 191), want) << name;
  }
  EXPECT_EQ(files.size(), static_cast<std::size_t>(kWriters * kEach));
  std::printf("[ concur   ] %d msgarea post writers x %d messages; readers ran %d lists, %d shows, "
              "%d raw reads: no partial file seen, %zu distinct numbers\n",
              kWriters, kEach, listsRun.load(), showsRun.load(), rawReads.load(), files.size());
}

}  // namespace
}  // namespace reliability
