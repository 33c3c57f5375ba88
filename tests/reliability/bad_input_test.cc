// Hostile input, as a table: entries named MSG.* that are no files (never
// opened), a symbolic-link loop, NUL bytes, a 100 MB single-line
// notification read in constant memory, a notification that vanishes
// between the directory scan and its opening, and message files of odd
// sizes and names in the e-mail area.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "child_process.h"
#include "common/forwarding_file_system.h"
#include "platform/context.h"
#include "files.h"
#include "fixed_clock.h"
#include "msgarea/message_area.h"
#include "storedmsg/stored_msg_area_factory.h"
#include "platform/file_system.h"
#include "wordpost_in_process.h"

namespace reliability {
namespace {

const std::string kValid = "123456Vera Valid\r\nx\r\ny\r\nz\r\nYour move\r\n";

struct DoorCase {
  const char* name;
  std::function<void(const std::string& door)> make;
  int notices;         // notices the run must write
  bool nothingToDo;    // "No Processing Required..."
  std::vector<std::string> left;  // entries that must still be in the door directory
};

void PrintTo(const DoorCase& c, std::ostream* os) { *os << c.name; }

class DoorInput : public ::testing::TestWithParam<DoorCase> {};

TEST_P(DoorInput, IsPassedOverOrReadWithoutHarm) {
  const DoorCase& c = GetParam();
  TempDir root;
  fs::create_directory(root / "door");
  fs::create_directory(root / "mail");
  c.make(root / "door");

  // A FIFO that were opened would block the run: the deadline shows it.
  ChildResult r = RunChild(BinPath("wordpost"), {"door", "mail"}, root.path(), "/dev/null", 30);
  ASSERT_FALSE(r.timedOut) << "wordpost hung (an entry that is no file was opened?)";
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("No Processing Required...") != std::string::npos, c.nothingToDo) << r.out;
  EXPECT_EQ(static_cast<int>(Snapshot(root / "mail").size()), c.notices);
  auto door = Snapshot(root / "door");
  EXPECT_EQ(door.size(), c.left.size());
  for (const std::string& name : c.left) EXPECT_TRUE(door.count(name)) << name << " is gone";
  if (fs::exists(root / "door/MSG.a/b")) {
    EXPECT_EQ(ReadFile(root / "door/MSG.a/b"), kValid) << "a file inside a directory was touched";
  }
  for (const auto& [name, bytes] : Snapshot(root / "mail")) {
    EXPECT_EQ(bytes.find("secret"), std::string::npos) << name << " holds what a link led to";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, DoorInput,
    ::testing::Values(
        DoorCase{"FifoNeverOpened",
                 [](const std::string& d) { ASSERT_EQ(::mkfifo((d + "/MSG.1").c_str(), 0644), 0); },
                 0, true, {"MSG.1"}},
        DoorCase{"FifoBesideANotification",
                 [](const std::string& d) {
                   ASSERT_EQ(::mkfifo((d + "/MSG.1").c_str(), 0644), 0);
                   WriteFile(d + "/MSG.2", kValid);
                 },
                 1, false, {"MSG.1"}},
        DoorCase{"DirectoryNamedLikeANotification",
                 [](const std::string& d) {
                   fs::create_directory(d + "/MSG.X");
                   WriteFile(d + "/MSG.X/MSG.1", kValid);
                 },
                 0, true, {"MSG.X"}},
        DoorCase{"SymlinkLoop",
                 [](const std::string& d) {
                   fs::create_symlink("MSG.L", d + "/MSG.L");
                   fs::create_symlink("MSG.B", d + "/MSG.A");
                   fs::create_symlink("MSG.A", d + "/MSG.B");
                 },
                 0, true, {"MSG.A", "MSG.B", "MSG.L"}},
        // A link is no notification, wherever it leads: a file the door
        // directory's writers could not read must not go out as mail.
        DoorCase{"SymlinkToAFileOutside",
                 [](const std::string& d) {
                   WriteFile(d + "/../secret", "123456Secret Holder\r\nx\r\ny\r\nz\r\nthe secret\r\n");
                   ::chmod((d + "/../secret").c_str(), 0600);
                   fs::create_symlink("../secret", d + "/MSG.1");
                   WriteFile(d + "/MSG.2", kValid);
                 },
                 1, false, {"MSG.1"}},
        // The name the directory read found is the name read and erased: a
        // backslash in it is no separator, and MSG.a/b is not touched.
        DoorCase{"BackslashInAName",
                 [](const std::string& d) {
                   for (const char* n : {"/MSG.1", "/MSG.2", "/MSG.a\\b", "/MSG.3"}) WriteFile(d + n, kValid);
                   fs::create_directory(d + "/MSG.a");
                   WriteFile(d + "/MSG.a/b", kValid);
                 },
                 4, false, {"MSG.a"}},
        DoorCase{"NulBytesInLines",
                 [](const std::string& d) {
                   WriteFile(d + "/MSG.1", std::string("123456Ni\0na\r\nx\r\n\0\r\nz\r\nhas \0 nul\r\n", 32));
                 },
                 1, false, {}},
        DoorCase{"BinaryNotification",
                 [](const std::string& d) {
                   std::string bytes;
                   for (int i = 0; i < 4096; ++i) bytes += static_cast<char>((i * 131) & 0xFF);
                   WriteFile(d + "/MSG.1", bytes);
                 },
                 1, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HugeNotification, IsKeptUnreadPastTheLimitInConstantMemory) {
  // A run over a small notification gives the baseline of the process. The
  // file is written in pieces: a forked child's peak counts what the test
  // process held at the fork.
  struct Huge {
    const char* what;
    std::size_t bytes;
    bool sparse;
  };
  auto run = [](const Huge& h, std::string* log) {
    TempDir root;
    fs::create_directory(root / "door");
    fs::create_directory(root / "mail");
    if (h.bytes == 0) {
      WriteFile(root / "door/MSG.1", kValid);
    } else {
      std::FILE* f = std::fopen((root / "door/MSG.1").c_str(), "wb");
      std::fputs("123456", f);
      const std::string piece(1 << 20, 'W');
      for (std::size_t done = 0; !h.sparse && done < h.bytes; done += piece.size())
        std::fwrite(piece.data(), 1, piece.size(), f);
      std::fclose(f);
      if (h.sparse) fs::resize_file(root / "door/MSG.1", h.bytes);  // holes: no disk, all zeros
    }
    ChildResult r = RunChild(BinPath("wordpost"), {"door", "mail"}, root.path(), "/dev/null", 300);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // A real notification is delivered; one without its five lines in the
    // first 64 KiB stays for the door to mend, and the run says so.
    EXPECT_EQ(Snapshot(root / "mail").size(), h.bytes == 0 ? 1u : 0u) << h.what;
    EXPECT_EQ(fs::exists(root / "door/MSG.1"), h.bytes != 0) << h.what;  // (not read: it may be huge)
    *log = ReadFile(root / "wordpost.log");
    return r.maxRssKb;
  };
  std::string log;
  const long small = run({"small", 0, false}, &log);
  for (const Huge& h : {Huge{"one line of 100 MB", 100u << 20, false},
                        Huge{"20 GB, sparse", std::size_t{20} << 30, true}}) {
    const long huge = run(h, &log);
    EXPECT_NE(log.find("MSG.1 has no fifth line within 65536 bytes: kept for the next run"),
              std::string::npos) << h.what << ":\n" << log;
    std::printf("[ memory   ] peak RSS: %ld KiB with a small notification, %ld KiB with %s\n",
                small, huge, h.what);
    EXPECT_LT(huge, small + 8 * 1024) << "memory grows with the length of a line";
  }
}

/// A file system on which one notification vanishes the moment the run
/// opens it, as when the door takes it back between the scan and the open.
class VanishingNotification final : public test_common::InstalledFileSystem {
 public:
  explicit VanishingNotification(std::string name) : name_(std::move(name)) {}
  int Open(int d, const std::string& p, int f, unsigned m, int* fd) override {
    // The last component, however the path is given (relative to a held
    // directory or whole).
    if (p.substr(p.rfind('/') + 1) == name_) inner_.Unlink(d, p);
    return inner_.Open(d, p, f, m, fd);
  }

 private:
  std::string name_;
};

TEST(VanishedNotification, EndsTheRunWithFileNotFoundAndLosesNothing) {
  FixedClock clock;
  TempDir root;
  fs::create_directory(root / "door");
  fs::create_directory(root / "mail");
  WriteFile(root / "door/MSG.2", kValid);
  InProcessRun run;
  {
    VanishingNotification vanish("MSG.2");
    run = RunWordpostIn(root.path());
  }
  // Opening a notification that is not there is an I/O failure of the run.
  EXPECT_EQ(run.exitCode, 2) << run.console;
  EXPECT_NE(run.console.find("Error 2 (file not found)"), std::string::npos) << run.console;
  EXPECT_TRUE(Snapshot(root / "mail").empty()) << "a notice for a notification that is gone";
  EXPECT_EQ(ReadFile(root / "wordpost.log").find("Finished!"), std::string::npos);
  // The next run finds nothing to do.
  InProcessRun next = RunWordpostIn(root.path());
  EXPECT_EQ(next.exitCode, 0);
  EXPECT_NE(next.console.find("No Processing Required..."), std::string::npos);
}

// Message files of odd sizes and names in the e-mail area: the library and
// the tool read them without harm, and wordpost numbers on from the highest
// number a message may have (31 for "$1F.MSG" by the number rule; 99999 is
// beyond the 16-bit numbers and takes no part).
struct AreaFile {
  const char* name;
  std::string bytes;
  std::int32_t number;  // as the scans see it
  bool readable;        // ReadMessage finds a file under that number's name
};

TEST(OddMessageFiles, AreReadWithoutHarmAndNumberedAround) {
  FixedClock clock;
  std::string header(190, '\0');
  header.replace(0, 4, "From");
  header.replace(144, 19, "05 Mar 07  14:07:08");
  const std::vector<AreaFile> files = {
      {"10.msg", "", 10, true},
      {"11.msg", "F", 11, true},
      {"12.msg", header.substr(0, 189), 12, true},
      {"13.msg", header, 13, true},
      {"14.msg", header + std::string(33002 - 190, 'T'), 14, true},
      {"007.MSG", header + "seven\r" + '\0', 7, false},
      {"$1F.MSG", header + "hex\r" + '\0', 31, false},
      {"99999.MSG", header + "big\r" + '\0', 99999, true},
  };
  TempDir root;
  fs::create_directory(root / "door");
  fs::create_directory(root / "mail");
  for (const AreaFile& f : files) WriteFile(root / (std::string("mail/") + f.name), f.bytes);

  struct Deleter {
    void operator()(msgarea::MessageArea* a) const { a->Release(true); }
  };
  std::unique_ptr<msgarea::MessageArea, Deleter> area(storedmsg::NewStoredMsgArea());
  area->SetAreaPath(support::Text(root / "mail"));
  EXPECT_EQ(area->CountMessages(), static_cast<std::int32_t>(files.size()));
  EXPECT_EQ(area->HighestMessageNumber(), 31);
  for (const AreaFile& f : files) {
    SCOPED_TRACE(f.name);
    area->SetMessageNumber(f.number);
    EXPECT_EQ(area->MessageMissing(), !f.readable);
    area->ReadMessage();
    std::size_t lines = 0, chars = 0;
    while (!area->AtTextEnd() && lines < 1000) {
      chars += area->ReadTextLine(79).size();
      ++lines;
    }
    EXPECT_TRUE(area->AtTextEnd());
    if (f.number == 14) {
      EXPECT_EQ(chars, 33001u - 190u) << "the loaded text";
    }
    if (!f.readable) {
      EXPECT_EQ(chars, 0u);
    }

    ChildResult shown = RunChild(BinPath("msgarea"), {"show", root / "mail", std::to_string(f.number)},
                                 root.path());
    EXPECT_EQ(shown.exitCode, f.readable ? 0 : 1) << shown.out << shown.err;
  }
  ChildResult listed = RunChild(BinPath("msgarea"), {"list", "--tsv", root / "mail"}, root.path());
  EXPECT_EQ(listed.exitCode, 0) << listed.err;

  // A run files the notice as 32 and changes none of the odd files.
  WriteFile(root / "door/MSG.1", kValid);
  InProcessRun run = RunWordpostIn(root.path());
  EXPECT_EQ(run.exitCode, 0) << run.console;
  auto mail = Snapshot(root / "mail");
  EXPECT_TRUE(mail.count("32.msg")) << "the notice is not numbered one above 31";
  for (const AreaFile& f : files) EXPECT_EQ(mail[f.name], f.bytes) << f.name << " changed";
}

}  // namespace
}  // namespace reliability
