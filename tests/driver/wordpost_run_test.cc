// Whole runs of wordpost over real directories: console lines in order, the
// log, every notice byte for byte, notifications erased or kept.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>

#include "run_fixture.h"

namespace drivertest {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

/// Messages of the e-mail directory by file name.
std::map<std::string, std::string> Messages(const std::string& dir) {
  std::map<std::string, std::string> messages;
  for (const std::string& name : test_common::ListDir(dir)) {
    messages[name] = test_common::ReadFileText(fs::path(dir) / name);
  }
  return messages;
}

std::string AllBytes() {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  return bytes;
}

TEST_F(WordpostRun, VariedNotificationsEachGetTheirNotice) {
  const std::string longName = std::string(300, 'N');
  const std::string longText = std::string(1000, 'p');
  struct Case {
    const char* file;
    std::string bytes;
    std::string to;        // recipient as stored (first 35 characters kept)
    std::string shown;     // recipient as the console shows it
    std::string personal;
  };
  const std::vector<Case> cases = {
      {"MSG.1", "ABCDE Bob Smith.\r\nx\r\ny\r\nz\r\nYou have a new game!\r\n", "Bob Smit",
       "Bob Smit", "You have a new game!"},  // a letter before the "." goes too
      {"MSG.2", "123456Alice .\r\n2\r\n3\r\n4\r\nYour move, Alice\r\nline 6\r\n", "Alice",
       "Alice", "Your move, Alice"},
      {"MSG.3", "123456Bob...\r\n\r\n\r\n\r\ndots\r\n", "Bob.", "Bob.", "dots"},  // once only
      {"MSG.4", "123456.\r\n2\r\n3\r\n4\r\nlone dot\r\n", "", "", "lone dot"},
      {"MSG.5", "short\r\n2\r\n3\r\n4\r\nno name\r\n", "", "", "no name"},
      {"MSG.6", "123456Two Lines\r\nonly\r\n", "Two Lines", "Two Lines", ""},
      {"MSG.7", "123456Carol\rb\rc\rd\rCR only\r", "Carol", "Carol", "CR only"},
      {"MSG.8", "123456Dave\nb\nc\nd\nLF only\n", "Dave", "Dave", "LF only"},
      {"MSG.9", "123456Erin\r\nb\r\n\x1A" "c\r\nd\r\ne\r\n", "Erin", "Erin", ""},  // ^Z ends
      {"MSG.10", "123456" + longName + "\r\nb\r\nc\r\nd\r\n" + longText + "\r\n",
       std::string(35, 'N'), std::string(249, 'N'), std::string(255, 'p')},
      {"MSG", "123456NoExt\r\n\r\n\r\n\r\nplain MSG\r\n", "NoExt", "NoExt", "plain MSG"},
      {"msg.5", "123456lower\r\n\r\n\r\n\r\nlower-case name\r\n", "lower", "lower",
       "lower-case name"},
      {"MSG.ESC", std::string("123456Eve\x1b[2J\x01\x9B\r\n\r\n\r\n\r\nctl \x00\x1b end\r\n", 36),
       // A 0 byte in the text would end it for every reader: stored as "?".
       std::string("Eve\x1b[2J\x01\x9B", 9), "Eve←[2J☺¢", std::string("ctl ?\x1b end", 10)},
      // Binary: bytes 0-255 in order. LF ends line 1, CR line 2, ^Z the file;
      // the name keeps its bell and backspace, which the plain console drops.
      // Bytes 7 and 8 of a name show as their glyphs, as every control does:
      // a name cannot ring the bell or back over what stands before it.
      {"MSG.BIN", AllBytes(), std::string("\x06\x07\x08\x09", 4), "♠•◘○", ""},
  };
  for (const Case& c : cases) Notify(c.file, c.bytes);
  // Not notifications: a longer base name, a FIFO, a directory, a socket,
  // a link to a device.
  Notify("MSGS.1", "123456Nobody\r\n");
  ASSERT_EQ(::mkfifo((fs::path(door()) / "MSG.FIF").c_str(), 0644), 0);
  fs::create_directory(fs::path(door()) / "MSG.DIR");
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string sockPath = (fs::path(door()) / "MSG.SOK").string();
  ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, sockPath.c_str(), sockPath.size() + 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  fs::create_symlink("/dev/zero", fs::path(door()) / "MSG.DEV");
  // Existing mail: the highest number is 7; 12A.MSG is no message.
  test_common::WriteFile(fs::path(mail()) / "1.msg", "one");
  test_common::WriteFile(fs::path(mail()) / "7.MSG", "seven");
  test_common::WriteFile(fs::path(mail()) / "12A.MSG", "not a number");

  RunResult r = Run();
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");

  // Console: the fixed start, one line per notification, then the picture.
  std::vector<std::string> lines = Lines(r.out);
  std::vector<std::string> start = StartLines();
  ASSERT_GE(lines.size(), start.size() + cases.size() + 21);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + start.size()), start);
  std::vector<std::string> sending(lines.begin() + start.size(),
                                   lines.begin() + start.size() + cases.size());
  std::vector<std::string> expectedSending;
  for (const Case& c : cases) expectedSending.push_back("Sending Message to: " + c.shown);
  EXPECT_EQ(Sorted(sending), Sorted(expectedSending));
  std::vector<std::string> picture(lines.begin() + start.size() + cases.size(), lines.end());
  ASSERT_EQ(picture.size(), 21u);
  EXPECT_EQ(picture.front().rfind("╔", 0), 0u);
  EXPECT_NE(r.out.find("Thank you for playing!"), std::string::npos);
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << "no escape reaches a log";
  EXPECT_EQ(r.out.find('\a'), std::string::npos);

  // Notices numbered on from 7, one per notification, each exact.
  std::map<std::string, std::string> messages = Messages(mail());
  std::vector<std::string> written, expected;
  for (int n = 8; n < 8 + static_cast<int>(cases.size()); ++n) {
    std::string name = std::to_string(n) + ".msg";
    ASSERT_TRUE(messages.count(name)) << name;
    written.push_back(messages[name]);
  }
  EXPECT_EQ(messages.size(), cases.size() + 3);
  EXPECT_EQ(messages["7.MSG"], "seven");
  for (const Case& c : cases) expected.push_back(ExpectedNotice(c.to, c.personal));
  EXPECT_EQ(Sorted(written), Sorted(expected));

  // Notifications erased; what is none is left alone.
  EXPECT_EQ(test_common::ListDir(door()),
            (std::vector<std::string>{"MSG.DEV", "MSG.DIR", "MSG.FIF", "MSG.SOK", "MSGS.1"}));
  ::close(sock);

  EXPECT_EQ(Log(), FirstLog({"Lexigrid Dir: DOOR\\", "Email Dir: MAIL\\"},
                            "Lexigrid Vantor - Version 1.10 - Finished!"));
}

TEST_F(WordpostRun, NothingToDo) {
  // A missing door directory holds no notifications either; it is named in
  // a warning line (screen, standard error, log), as a mistyped path would
  // otherwise go unnoticed.
  for (std::string doorDir : {"door", "no-such-door"}) {
    SCOPED_TRACE(doorDir);
    fs::remove(logPath());
    const bool missing = doorDir != "door";
    std::string doorShown = missing ? "NO-SUCH-DOOR\\" : "DOOR\\";
    RunResult r = Run({doorDir, "mail"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    std::vector<std::string> lines = Lines(r.out);
    std::vector<std::string> start = StartLines();
    start[start.size() - 2] = "Lexigrid Directory: " + doorShown;
    const std::string warning = doorShown + " does not exist: no notifications";
    if (missing) start.push_back("■ " + warning);
    ASSERT_EQ(lines.size(), start.size() + 1 + 21);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + start.size()), start);
    EXPECT_EQ(lines[start.size()], "No Processing Required...");
    std::vector<std::string> logged = {"Lexigrid Dir: " + doorShown, "Email Dir: MAIL\\"};
    if (missing) logged.push_back(warning);
    EXPECT_EQ(Log(), FirstLog(logged, "Lexigrid Vantor - Version 1.10 - Finished!"));
    EXPECT_EQ(r.err, missing ? warning + "\n" : "");
    EXPECT_TRUE(test_common::ListDir(mail()).empty());
  }
}

TEST_F(WordpostRun, LaterRunsAppendAndLeaveEarlierBytes) {
  ASSERT_EQ(Run().exitCode, 0);
  std::string first = Log();
  Notify("MSG.1", "123456Zed\r\n\r\n\r\n\r\nhi\r\n");
  RunResult r = Run();
  ASSERT_EQ(r.exitCode, 0) << r.out;
  std::vector<std::string> lines = Lines(r.out);
  std::vector<std::string> start = StartLines(false);  // only "Opening Log File"
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + start.size()), start);
  EXPECT_EQ(lines[start.size()], "Sending Message to: Zed");
  std::string log = Log();
  ASSERT_EQ(log.compare(0, first.size(), first), 0);
  EXPECT_EQ(log.substr(first.size()),
            std::string(" \r\n") + kStamp + "Lexigrid Vantor - Version 1.10 - Started!\r\n" +
                kStamp + "Lexigrid Dir: DOOR\\\r\n" + kStamp + "Email Dir: MAIL\\\r\n" + kStamp +
                "Lexigrid Vantor - Version 1.10 - Finished!\r\n");
  EXPECT_EQ(test_common::ReadFileText(fs::path(mail()) / "2.msg"), ExpectedNotice("Zed", "hi"));
}

TEST_F(WordpostRun, WrongParameterCountsHaltWithUsage) {
  const std::vector<std::string> usage = {
      "Initializing...", "", "■ Share Detected!", "■ Creating Log File", "■ Opening Log File",
      "■ Invalid Command Line Options", "", "", "Usage: WORDPOST C:\\LEXI\\ C:\\EMAIL\\", "",
      "Where: C:\\LEXI\\  is the path to your Lexigrid Door Directory",
      "       C:\\EMAIL\\  is the path to your Fido Style EMail Directory", ""};
  Notify("MSG.1", "123456Kept\r\n");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"door"}, {"door", "mail", "extra"}}) {
    SCOPED_TRACE(args.size());
    fs::remove(logPath());
    RunResult r = Run(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(Lines(r.out), usage);  // no banner, no picture
    EXPECT_EQ(Log(), FirstLog({"Invalid Command Line Options"},
                              "Lexigrid Vantor - Version 1.10 - Halted!"));
    EXPECT_TRUE(fs::exists(fs::path(door()) / "MSG.1"));
  }
}

TEST_F(WordpostRun, DirectoriesUpperCasedWithOneBackslash) {
  fs::create_directory(at("Door2"));
  const struct {
    std::string door, mail, doorShown, mailShown;
  } cases[] = {{"door2", "mail", "DOOR2\\", "MAIL\\"},
               {"door2\\", "./mail\\", "DOOR2\\", "./MAIL\\"},
               {"dOoR2/", "mail/", "DOOR2/\\", "MAIL/\\"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.door);
    Notify("MSG.1", "123456Case\r\n");
    fs::rename(fs::path(door()) / "MSG.1", at("Door2") + "/MSG.1");
    RunResult r = Run({c.door, c.mail});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("Lexigrid Directory: " + c.doorShown + "\n"), std::string::npos);
    EXPECT_NE(r.out.find("Fido Style EMail Directory: " + c.mailShown + "\n"), std::string::npos);
    EXPECT_NE(Log().find(std::string(kStamp) + "Lexigrid Dir: " + c.doorShown + "\r\n"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(at("Door2") + "/MSG.1")) << "found and erased through the case";
  }
  EXPECT_EQ(test_common::ListDir(mail()), (std::vector<std::string>{"2.msg", "3.msg", "4.msg"}));
}

// A notification that cannot be erased (read-only) is kept, its notice
// taken back, with a warning in its turn; the others go on, and the run
// still ends with the failure: its error line last, exit code 5, the
// warnings in the log, no Finished line. Two of them among twenty, over
// three runs with a new notification before each: neither may stop a run
// before the other's warning or the notifications after it.
TEST_F(WordpostRun, ReadOnlyNotificationsAreKeptAndHoldUpNoOther) {
  const std::vector<std::string> readOnly = {"MSG.RO", "MSG.RO2"};
  for (const std::string& name : readOnly) {
    Notify(name, "123456Rita " + name + "\r\n\r\n\r\n\r\nread only\r\n");
    fs::permissions(fs::path(door()) / name, fs::perms::owner_read | fs::perms::group_read);
  }
  std::vector<std::string> expected;
  for (int i = 0; i < 18; ++i) {
    const std::string who = "Player " + std::to_string(i);
    Notify("MSG." + std::to_string(i), "123456" + who + "\r\nx\r\ny\r\nz\r\nGame " + who + "\r\n");
    expected.push_back(ExpectedNotice(who, "Game " + who));
  }
  const std::regex errorLine("Error 5 \\(access denied\\) erasing DOOR\\\\MSG\\.RO2?, its message taken back");
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const std::string who = "Newcomer " + std::to_string(run);
    Notify("MSG.N" + std::to_string(run), "123456" + who + "\r\n\r\n\r\n\r\nhello\r\n");
    expected.push_back(ExpectedNotice(who, "hello"));
    RunResult r = Run();
    EXPECT_EQ(r.exitCode, 5) << r.out;
    std::vector<std::string> lines = Lines(r.out);
    ASSERT_FALSE(lines.empty());
    ASSERT_EQ(lines.back().rfind("■ ", 0), 0u) << r.out;
    const std::string last = lines.back().substr(std::string("■ ").size());
    EXPECT_TRUE(std::regex_match(last, errorLine)) << last;
    ASSERT_GT(r.err.size(), last.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - last.size() - 1), last + "\n") << r.err;
    for (const std::string& name : readOnly) {
      const std::string warning =
          name + " could not be erased (error 5: access denied): its message taken back, kept for the next run";
      EXPECT_NE(r.out.find("\n■ " + warning + "\n"), std::string::npos) << r.out;
      EXPECT_NE(r.err.find(warning + "\n"), std::string::npos) << r.err;
      EXPECT_NE(Log().find(std::string(kStamp) + warning + "\r\n"), std::string::npos) << Log();
    }
    EXPECT_EQ(Sorted(test_common::ListDir(door())), readOnly);
    // Every other notification delivered once; none of the kept ones.
    std::vector<std::string> written;
    for (const auto& [name, bytes] : Messages(mail())) written.push_back(bytes);
    EXPECT_EQ(Sorted(written), Sorted(expected));
  }
  EXPECT_EQ(Log().find("Finished!"), std::string::npos);
  EXPECT_EQ(Log().find("Halted!"), std::string::npos);
}

TEST_F(WordpostRun, ReadOnlyLogStopsBeforeAnything) {
  test_common::WriteFile(logPath(), "old log\r\n");
  fs::permissions(logPath(), fs::perms::owner_read | fs::perms::group_read);
  Notify("MSG.1", "123456Kept\r\n");
  RunResult r = Run();
  EXPECT_EQ(r.exitCode, 5);
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{"Initializing...", "", "■ Share Detected!",
                                                     "■ Creating Log File",
                                                     "■ Error 5 (access denied) creating the log"}));
  EXPECT_EQ(Log(), "old log\r\n");
  EXPECT_TRUE(fs::exists(fs::path(door()) / "MSG.1"));
  EXPECT_TRUE(test_common::ListDir(mail()).empty());
}

TEST_F(WordpostRun, UnwrittenNoticeKeepsItsNotification) {
  // A missing e-mail directory, and one whose path the area cuts at 110
  // characters: the notice cannot be written, so nothing may be erased.
  std::string longMail = std::string(60, 'm') + "/" + std::string(60, 'n');
  fs::create_directories(at(longMail));
  for (const std::string& mailDir : {std::string("no-such-mail"), longMail}) {
    SCOPED_TRACE(mailDir);
    fs::remove(logPath());
    Notify("MSG.1", "123456Sam\r\n\r\n\r\n\r\nhello\r\n");
    Notify("MSG.2", "123456Tess\r\n\r\n\r\n\r\nhello\r\n");
    // A name of 249 characters: the line still names the code and the file.
    Notify("MSG.3", "123456" + std::string(249, 'L') + "\r\n");
    RunResult r = Run({"door", mailDir});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    std::string log = Log();
    for (const char* who : {"Sam", "Tess"}) {
      std::string number = std::string(who) == "Sam" ? "MSG.1" : "MSG.2";
      std::size_t at = r.out.find(std::string("Sending Message to: ") + who + "\n■ Message to " +
                                  who + " not written (error ");
      EXPECT_NE(at, std::string::npos) << r.out;
      EXPECT_NE(r.out.find("), " + number + " kept for the next run\n"), std::string::npos);
      EXPECT_NE(log.find(std::string(kStamp) + "Message to " + who + " not written (error "),
                std::string::npos)
          << log;
    }
    const std::string longLine =
        "Message to L+ not written \\(error [0-9]+: [a-z ]+\\), MSG\\.3 kept for the next run";
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\n■ " + longLine + "\n"))) << r.out;
    EXPECT_TRUE(std::regex_search(log, std::regex(kStamp + longLine + "\r\n"))) << log;
    EXPECT_NE(log.find("Finished!"), std::string::npos);
    EXPECT_EQ(test_common::ListDir(door()),
              (std::vector<std::string>{"MSG.1", "MSG.2", "MSG.3"}));
    EXPECT_TRUE(test_common::ListDir(at(longMail)).empty());
  }
}

// The kept-notification line carries the player's name, bytes from a file.
// The log stays CP437 (0x9B is the cent sign there, kept as its byte) with
// every control byte (0-31, and DEL, 0x7F) written as "?", so that neither
// `cat` of the log nor `iconv -f CP437` of it can clear a terminal or set
// its title.
TEST_F(WordpostRun, NamesInTheLogAreCp437WithoutControls) {
  Notify("MSG.1", std::string("123456Eve\x1b[2J\x1b]0;owned\x07\x7f\x9B\r\n\r\n\r\n\r\nhi\r\n"));
  RunResult r = Run({"door", "no-such-mail"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const std::string log = Log();
  for (std::size_t i = 0; i < log.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(log[i]);
    const bool lineEnd = (c == '\r' && i + 1 < log.size() && log[i + 1] == '\n') ||
                         (c == '\n' && i > 0 && log[i - 1] == '\r');
    EXPECT_TRUE((c >= 0x20 && c != 0x7f) || lineEnd) << "control byte " << int(c) << " at " << i;
  }
  EXPECT_NE(log.find("Message to Eve?[2J?]0;owned??\x9B not written (error "), std::string::npos)
      << log;
}

// An area whose highest message is 65535 takes no new one, run after run:
// the line says so and what to do, and once the area is packed the next
// run delivers the notice above the packed messages.
TEST_F(WordpostRun, AFullAreaSaysToPackItAndAPackMakesRoom) {
  const std::string old = "an old notice";
  test_common::WriteFile(fs::path(mail()) / "7.msg", std::string(190, '\0') + old + '\0');
  test_common::WriteFile(fs::path(mail()) / "65535.msg", std::string(190, '\0') + old + '\0');
  Notify("MSG.1", "123456Sam\r\n\r\n\r\n\r\nhello\r\n");
  RunResult full = Run();
  ASSERT_EQ(full.exitCode, 0) << full.out;
  const std::string line =
      "Message to Sam not written (error 82: area full, run msgarea pack), MSG.1 kept for the next run";
  EXPECT_NE(full.out.find("■ " + line + "\n"), std::string::npos) << full.out;
  EXPECT_NE(Log().find(std::string(kStamp) + line + "\r\n"), std::string::npos) << Log();
  ASSERT_TRUE(fs::exists(fs::path(door()) / "MSG.1"));

  const test_common::ChildResult pack =
      test_common::RunChild(test_common::BinPath("msgarea"), {"pack", mail()}, root_.str());
  ASSERT_EQ(pack.exitCode, 0) << pack.out << pack.err;
  RunResult after = Run();
  ASSERT_EQ(after.exitCode, 0) << after.out;
  EXPECT_EQ(Sorted(test_common::ListDir(mail())),
            (std::vector<std::string>{"2.msg", "3.msg", "4.msg"}));
  EXPECT_NE(test_common::ReadFileText(fs::path(mail()) / "4.msg").find("hello"), std::string::npos);
  EXPECT_FALSE(fs::exists(fs::path(door()) / "MSG.1"));
}

TEST_F(WordpostRun, ConsoleWriteFailureEndsWithItsNumber) {
  Notify("MSG.1", "123456Kept\r\n");
  RunResult r = Run({"door", "mail"}, {}, "/dev/full");
  EXPECT_EQ(r.exitCode, 101);  // disk full
  EXPECT_EQ(r.err, "wordpost: Error 101 (disk write error) writing to the console\n");
  EXPECT_FALSE(fs::exists(logPath())) << "the run ended before the log";
  EXPECT_TRUE(fs::exists(fs::path(door()) / "MSG.1"));
}

TEST_F(WordpostRun, BrokenPipeEndsWithAnErrorNumberNotASignal) {
  Notify("MSG.1", "123456Kept\r\n");
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);  // nobody reads
  std::string bin = BinPath("wordpost_testhost");
  std::string cwd = root_.str();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::dup2(::open("/dev/null", O_WRONLY), 2);
    ::setenv("WORDPOST_TEST_CONSOLE", "plain", 1);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execl(bin.c_str(), bin.c_str(), "door", "mail", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 31);  // EPIPE has no DOS twin: general failure
  EXPECT_TRUE(fs::exists(fs::path(door()) / "MSG.1"));
}

TEST_F(WordpostRun, TerminalShowsColoursAndFileBytesAsGlyphs) {
  Notify("MSG.1", "123456Eve\x1b[2J\x07\r\n\r\n\r\n\r\nhi\r\n");
  RunResult r = Run({"door", "mail"}, {{"WORDPOST_TEST_CONSOLE", "colour"}});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  // The name in light red, as the banner left it; its ESC and its bell are
  // glyphs.
  EXPECT_NE(r.out.find("\x1b[91mMAIL\\\r\nSending Message to: Eve←[2J•\r\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\x1b[96m■ \x1b[37mShare Detected!\r\n"), std::string::npos);
  EXPECT_NE(r.out.find("\x1b[23;1H"), std::string::npos);
  EXPECT_EQ(r.out.substr(r.out.size() - 4), "\x1b[0m");
  // Mono: the same without a single colour.
  RunResult mono = Run({"door", "mail"}, {{"WORDPOST_TEST_CONSOLE", "mono"}});
  EXPECT_FALSE(std::regex_search(mono.out, std::regex("\x1b\\[[0-9;]*m")));
  EXPECT_NE(mono.out.find("\x1b[2J"), std::string::npos);
}

TEST_F(WordpostRun, RealBinaryRunsWithTheHostClock) {
  Notify("MSG.1", "123456Real\r\n\r\n\r\n\r\nreal run\r\n");
  RunResult r = RunProgram(BinPath("wordpost"), {"door", "mail"}, root_.str());
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Sending Message to: Real\n"), std::string::npos);
  std::string notice = test_common::ReadFileText(fs::path(mail()) / "2.msg");
  ASSERT_EQ(notice.size(), ExpectedNotice("Real", "real run").size());
  // Same as the fixed-clock notice outside the date field and the stamps.
  std::string want = ExpectedNotice("Real", "real run");
  EXPECT_EQ(notice.substr(0, 144), want.substr(0, 144));
  EXPECT_EQ(notice.substr(184), want.substr(184));
  std::vector<std::string> log = Lines(Log());
  ASSERT_EQ(log.size(), 7u);
  EXPECT_TRUE(std::regex_match(
      log[3], std::regex("[01][0-9]/[0-3][0-9]/20[0-9][0-9] - [0-2][0-9]:[0-5][0-9]:[0-5][0-9] - "
                         "Lexigrid Vantor - Version 1.10 - Started!\r")))
      << log[3];
}

}  // namespace
}  // namespace drivertest
