// post and show through the real binary: the stored bytes, the header block,
// the text as lines, and what reaches the terminal.

#include <gtest/gtest.h>

#include <ctime>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "tool_runner.h"

namespace tools_test {
namespace {

// Each test gets its own empty area, since gtest builds a new fixture object per test. Post and
// Show go through the tool while StoredFile reads the raw file, so a test can check what was
// stored apart from how it is shown.
class PostShow : public ::testing::Test {
 protected:
  // Posts and returns the new number as text.
  std::string Post(std::vector<std::string> options, const std::string& body) {
    // The checks here are EXPECT, not ASSERT, because gtest's fatal macros need a function
    // returning void. After a failed post with no output, size() - 1 wraps to npos and the result
    // is an empty number.
    std::vector<std::string> args{"post", area.str()};
    args.insert(args.end(), options.begin(), options.end());
    RunResult r = RunTool(args, body);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(std::regex_match(r.out, std::regex("[0-9]+\n"))) << r.out;
    return r.out.substr(0, r.out.size() - 1);
  }
  // Leaves the exit code unchecked, so tests of failing calls can use it too.
  RunResult Show(const std::string& number, std::vector<std::string> options = {}) {
    std::vector<std::string> args{"show", area.str(), number};
    args.insert(args.end(), options.begin(), options.end());
    return RunTool(args);
  }
  // What follows the blank line after the header block.
  static std::string TextOf(const std::string& shown) {
    // Splits at the first empty line, so empty lines in the message text stay in the result. An
    // empty text gives "", which the marker string keeps apart from a missing header end.
    auto at = shown.find("\n\n");
    return at == std::string::npos ? "<no blank line>" : shown.substr(at + 2);
  }
  std::string StoredFile(const std::string& number) { return ReadFile(area.path() / (number + ".msg")); }

  TempDir area;
};

TEST_F(PostShow, RoundTripOfEveryHeaderField) {
  std::string n = Post({"--from", "Jörg Ärger", "--to", "Sysop", "--subject", "Grüße ½ €",
                        "--date", "03-07-94", "--time", "14:05", "--cost", "12", "--reply-to", "7",
                        "--private", "--local", "--dest", "2:250/12", "--orig", "1:105/6.3"},
                       "Hello\n");
  EXPECT_EQ(n, "2");  // an empty area numbers from one above 1

  std::string file = StoredFile(n);
  // Fatal, because substr throws when it starts past the end. 190 header bytes plus the 0 that
  // ends the text make 191, the shortest file possible.
  ASSERT_GE(file.size(), 191u);
  // The explicit length keeps the closing 0 in the expected value; built from the literal alone,
  // the string would stop before it.
  EXPECT_EQ(file.substr(0, 11), std::string("J\x94rg \x8Erger\0", 11));
  // The literal is split after \xE1 because the following "e" is a hex digit and would be read as
  // part of the escape.
  EXPECT_EQ(file.substr(72, 10), std::string("Gr\x81\xE1" "e \xAB ?\0", 10));  // "€" has no CP437 form
  // The option's month-first 03-07-94 is stored day first with the month's name; 19 characters and
  // the 0 fill the 20-byte field.
  EXPECT_EQ(file.substr(144, 20), std::string("07 Mar 94  14:05:00\0", 20));
  EXPECT_EQ(file.back(), '\0');

  RunResult r = Show(n);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Compares the whole output, so the order of the header lines is fixed too. Attr 0101 is Private
  // (0001) plus Local (0100), and the subject's euro sign comes back as the "?" that was stored.
  EXPECT_EQ(r.out,
            "Message: 2\n"
            "From: Jörg Ärger\n"
            "To: Sysop\n"
            "Subject: Grüße ½ ?\n"
            "Date: 03-07-94\n"
            "Time: 14:05\n"
            "Orig: 1:105/6.3\n"
            "Dest: 2:250/12\n"
            "Attr: 0101 Private Local\n"
            "Cost: 12\n"
            "Reply-To: 7\n"
            "Next-Reply: 0\n"
            "\n"
            "Hello\n");
}

TEST_F(PostShow, EachFlagSetsItsBitAndName) {
  struct Case {
    const char* option;
    const char* attr;
  } cases[] = {
      {"--private", "0001 Private"},         {"--crash", "0002 Crash"},
      {"--received", "0004 Received"},       {"--sent", "0008 Sent"},
      {"--file-attached", "0010 FileAttached"}, {"--kill-sent", "0080 KillSent"},
      {"--local", "0100 Local"},             {"--file-request", "0800 FileRequest"},
      {"--receipt-request", "1000 ReceiptRequest"}, {"--is-receipt", "2000 IsReceipt"},
      {"--audit-request", "4000 AuditRequest"},
  };
  std::vector<std::string> all;
  for (const auto& c : cases) {
    std::string n = Post({c.option}, "");
    // The line breaks on both sides pin the whole Attr line, so an extra bit or name fails the
    // check as well.
    EXPECT_NE(Show(n).out.find(std::string("\nAttr: ") + c.attr + "\n"), std::string::npos) << c.option;
    all.push_back(c.option);
  }
  // All the options in one post: the low byte adds up to 9F and the high byte to 79, and the names
  // come out from the lowest bit to the highest whatever the value.
  std::string n = Post(all, "");
  EXPECT_NE(Show(n).out.find("\nAttr: 799F Private Crash Received Sent FileAttached KillSent Local "
                             "FileRequest ReceiptRequest IsReceipt AuditRequest\n"),
            std::string::npos);
  EXPECT_NE(Show(Post({}, "")).out.find("\nAttr: 0000\n"), std::string::npos);
}

TEST_F(PostShow, AttrNamesBitsWithoutASetterToo) {
  // Written straight to the file, as these bits have no option to set them. 8620 is 8000 + 0400 +
  // 0200 + 0020; 0400 is shown by its bit number, Bit10.
  WriteFile(area.path() / "5.msg", MessageFile("a", "b", "c", "", 0x8620, "x\r"));
  EXPECT_NE(Show("5").out.find("\nAttr: 8620 InTransit Hold Bit10 UpdateRequest\n"), std::string::npos);
}

TEST_F(PostShow, DateAndTimeDefaultToNow) {
  auto today = [] {
    std::time_t t = std::time(nullptr);
    char buf[16];
    std::strftime(buf, sizeof buf, "%m-%d-%y", std::localtime(&t));
    return std::string(buf);
  };
  // The date is taken before and after the post, so a run that crosses midnight matches one of the
  // two.
  std::string before = today();
  // Kept in a named string because the match results below refer into it.
  std::string shown = Show(Post({}, "")).out;
  std::string after = today();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(shown, m, std::regex("\nDate: (..-..-..)\nTime: ([0-2][0-9]:[0-5][0-9])\n")))
      << shown;
  EXPECT_TRUE(m[1] == before || m[1] == after) << m[1];
}

TEST_F(PostShow, TimeWithSecondsKeepsThemInTheHeader) {
  std::string n = Post({"--time", "23:59:58", "--date", "12-31-99"}, "");
  // The file keeps the 58 seconds, while show prints hours and minutes only.
  EXPECT_EQ(StoredFile(n).substr(144, 20), std::string("31 Dec 99  23:59:58\0", 20));
  EXPECT_NE(Show(n).out.find("\nTime: 23:59\n"), std::string::npos);
}

// --date is MM-DD-YY with a day 01-31 and a month 01-12: a value past a
// bound is a usage error naming the form, and nothing is written.
TEST_F(PostShow, DateDayAndMonthBounds) {
  struct Case {
    const char* date;
    bool accepted;
  } cases[] = {
      {"01-00-94", false}, {"01-01-94", true},  {"01-31-94", true},
      {"01-32-94", false}, {"00-15-94", false}, {"12-15-94", true},
  };
  // Counts the entries of the area, so that a refused post is seen to leave no new file of
  // whatever name.
  auto files = [&] {
    return std::distance(std::filesystem::directory_iterator(area.path()), std::filesystem::directory_iterator());
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    const auto before = files();
    // Calls the tool directly, because Post would report the refused dates as failures.
    RunResult r = RunTool({"post", area.str(), "--date", c.date, "--time", "14:05"}, "x\n");
    if (c.accepted) {
      ASSERT_EQ(r.exitCode, 0) << r.err;
      const std::string n = r.out.substr(0, r.out.find('\n'));
      EXPECT_NE(Show(n).out.find(std::string("\nDate: ") + c.date + "\n"), std::string::npos);
    } else {
      // 2 is the exit code for wrong usage; a command that is well formed but cannot be carried
      // out, such as showing a missing message, ends with 1.
      EXPECT_EQ(r.exitCode, 2);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, std::string("msgarea: --date needs MM-DD-YY, not \"") + c.date +
                           "\" (see msgarea --help)\n")
          << r.err;
      EXPECT_EQ(files(), before) << "a refused date wrote a message";
    }
  }
}

TEST_F(PostShow, BodyLinesComeBackExactly) {
  // Each line end, LF or CR LF, is stored as a single CR, and a last line without one gains it.
  // That is why "one\ntwo" comes back with a final newline.
  struct Case {
    const char* name;
    std::string body;
    std::string stored;  // text bytes in the file
    std::string shown;
  } cases[] = {
      {"lf", "one\ntwo\n", "one\rtwo\r", "one\ntwo\n"},
      {"crlf", "one\r\ntwo\r\n", "one\rtwo\r", "one\ntwo\n"},
      {"no final newline", "one\ntwo", "one\rtwo\r", "one\ntwo\n"},
      {"empty lines kept", "\none\n\n\ntwo\n\n", "\rone\r\r\rtwo\r\r", "\none\n\n\ntwo\n\n"},
      {"empty body", "", "", ""},
      {"a 0 byte cannot end the text", std::string("a\0b\nc\n", 6), "a?b\rc\r", "a?b\nc\n"},
      {"utf-8 to cp437", "ça coûte 5 €\n", "\x87" "a co\x96te 5 ?\r", "ça coûte 5 ?\n"},
  };
  for (const auto& c : cases) {
    std::string n = Post({}, c.body);
    std::string file = StoredFile(n);
    // Compares from the end of the header to the end of the file, so nothing may follow the
    // closing 0. An empty body leaves that 0 alone.
    EXPECT_EQ(file.substr(190), c.stored + std::string(1, '\0')) << c.name;
    RunResult r = Show(n);
    EXPECT_EQ(r.exitCode, 0) << c.name;
    EXPECT_EQ(TextOf(r.out), c.shown) << c.name;
  }
}

TEST_F(PostShow, LineLongerThanATextIsStoredWhole) {
  std::string longLine(600, 'x');
  std::string n = Post({}, longLine + "\nend\n");
  EXPECT_EQ(StoredFile(n).substr(190), longLine + "\rend\r" + std::string(1, '\0'));
  // The text has no blank to break at, so it is cut at exactly the width: 250 + 250 + 100 = 600.
  // The cuts exist only in what is shown, not in the file.
  EXPECT_EQ(TextOf(Show(n, {"--width", "250"}).out),
            std::string(250, 'x') + "\n" + std::string(250, 'x') + "\n" + std::string(100, 'x') +
                "\nend\n");
}

TEST_F(PostShow, WidthWrapsAtTheLastBlank) {
  std::string n = Post({}, "hello world, this is a test\n");
  // Within the first 20 columns the last blank is column 18, after "this"; it stays at the end of
  // its line and "is" moves down, though it would just have fitted.
  EXPECT_EQ(TextOf(Show(n, {"--width", "20"}).out), "hello world, this \nis a test\n");
  // Also covers the --width=N spelling. The text has 27 characters, so nothing wraps.
  EXPECT_EQ(TextOf(Show(n, {"--width=255"}).out), "hello world, this is a test\n");
}

TEST_F(PostShow, ControlLinesHiddenUnlessAsked) {
  std::string n = Post({"--dest", "2:250/12.5", "--orig", "1:105/6"}, "Body\n");
  EXPECT_EQ(TextOf(Show(n).out), "Body\n");
  // The destination's point 5 gives the TOPT line; the origin has no point and gives no line of
  // its own. The leading 01h byte is shown as "@".
  EXPECT_EQ(TextOf(Show(n, {"--kludges"}).out), "@TOPT 5\n@INTL 2:250/12.5 1:105/6\nBody\n");
  // A control line led by LF, and one wrapped at the width: all of it hidden.
  WriteFile(area.path() / "9.msg",
            MessageFile("a", "b", "c", "", 0,
                        "\n\x01MSGID: 1:2/3 12345678\r\x01PID:" + std::string(100, 'p') +
                            "\rtext\r"));
  EXPECT_EQ(TextOf(Show("9").out), "text\n");
  // The "@" counts as a column: "@PID:" takes 5 and 55 letters fill the 60, leaving 45 for the
  // next line. The LF before MSGID adds no empty line.
  EXPECT_EQ(TextOf(Show("9", {"--kludges", "--width", "60"}).out),
            "@MSGID: 1:2/3 12345678\n@PID:" + std::string(55, 'p') + "\n" + std::string(45, 'p') +
                "\ntext\n");
}

TEST_F(PostShow, NoMessageByteReachesTheTerminalRaw) {
  std::string controls;
  // Starts at 1 because a 0 would end the text, and leaves out LF and CR because they act as line
  // breaks there.
  for (int b = 1; b < 32; ++b)
    if (b != 10 && b != 13) controls += static_cast<char>(b);
  controls += '\x7F';
  WriteFile(area.path() / "3.msg",
            MessageFile("Evil\x1b[2J", "\x07\x08To", "\x1b]0;title\x07", "", 0,
                        "x" + controls + "\x8D\xFF\r\x1b[31mred\r"));
  RunResult r = Show("3");
  EXPECT_EQ(r.exitCode, 0);
  // Unsigned, so that the bytes of UTF-8 glyphs, 80h and up, compare as large values; as a signed
  // char they would be negative and fail the test.
  for (unsigned char c : r.out) {
    EXPECT_TRUE(c == '\n' || (c >= 0x20 && c != 0x7F)) << "raw byte " << int(c);
  }
  EXPECT_NE(r.out.find("From: Evil←[2J\n"), std::string::npos);
  EXPECT_NE(r.out.find("To: •◘To\n"), std::string::npos);
  // Tab (09h) gets its glyph too, the last one here, and is not expanded to blanks.
  EXPECT_NE(r.out.find("x☺☻♥♦♣♠•◘○"), std::string::npos);
  EXPECT_NE(r.out.find("▲▼⌂\u00A0\n←[31mred\n"), std::string::npos);  // 8Dh is dropped
  // Posted text with ESC keeps the byte in the file and shows its glyph.
  std::string n = Post({"--from", "\x1b[2J"}, "bell\x07 esc\x1b\n");
  EXPECT_EQ(StoredFile(n).substr(0, 5), std::string("\x1b[2J\0", 5));
  EXPECT_EQ(TextOf(Show(n).out), "bell• esc←\n");
}

TEST_F(PostShow, UnreadableDateFieldShowsItsMarker) {
  // The empty date string leaves nothing to read. Minute 76 in the expected output cannot be
  // mistaken for a real time.
  WriteFile(area.path() / "4.msg", MessageFile("a", "b", "c", "", 0, "t\r"));
  EXPECT_NE(Show("4").out.find("\nDate: 09-06-89\nTime: 19:76\n"), std::string::npos);
}

TEST_F(PostShow, MissingMessageIsExitOneNamingTheCode) {
  // The message gets number 2, so 1 and 3 are its direct neighbours. "-4" must be taken as a
  // number, not an option, or the exit code would be 2.
  Post({}, "x\n");
  for (const char* number : {"1", "3", "0", "-4", "2147483647"}) {
    RunResult r = Show(number);
    EXPECT_EQ(r.exitCode, 1) << number;
    EXPECT_EQ(r.out, "") << number;
    EXPECT_NE(r.err.find("200"), std::string::npos) << r.err;
    // The first line break is also the last character, so the error is a single line.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
  }
}

TEST_F(PostShow, MissingDirectoryFails) {
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"post", (area.path() / "nope").string()},
           {"show", (area.path() / "nope").string(), "2"},
           {"list", (area.path() / "nope").string()},
           {"count", (area.path() / "nope").string()}}) {
    RunResult r = RunTool(args, "x\n");
    EXPECT_EQ(r.exitCode, 1) << args[0];
    EXPECT_NE(r.err.find("nope"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("(error 3)"), std::string::npos) << r.err;
  }
  // No command, post included, may create the directory it was given.
  EXPECT_FALSE(std::filesystem::exists(area.path() / "nope"));
}

TEST_F(PostShow, DirectoryLongerThanTheAreaPathLimit) {
  std::filesystem::path deep = area.path();
  // The length comes from depth: six names of 30 characters plus separators add 186 to the area's
  // path, while each name stays short enough for the file system.
  for (int i = 0; i < 6; ++i) deep /= std::string(30, static_cast<char>('a' + i));
  std::filesystem::create_directories(deep);
  ASSERT_GT(deep.string().size(), 180u);
  RunResult posted = RunTool({"post", deep.string(), "--to", "Deep"}, "down here\n");
  ASSERT_EQ(posted.exitCode, 0) << posted.err;
  EXPECT_EQ(posted.out, "2\n");
  EXPECT_TRUE(std::filesystem::exists(deep / "2.msg"));
  RunResult shown = RunTool({"show", deep.string(), "2"});
  EXPECT_EQ(TextOf(shown.out), "down here\n");
  EXPECT_EQ(RunTool({"count", deep.string()}).out, "1\n");
  EXPECT_EQ(RunTool({"list", deep.string(), "--tsv"}).out.substr(0, 2), "2\t");
  // The search word is in lower case while the message was posted to "Deep", so the match ignores
  // case.
  EXPECT_EQ(RunTool({"find", deep.string(), "deep"}).out, "2\n");
  // With a value given, lastread stores it and prints it back.
  EXPECT_EQ(RunTool({"lastread", deep.string(), "1", "2"}).out, "2\n");
  EXPECT_TRUE(std::filesystem::exists(deep / "lastread"));
}

}  // namespace
}  // namespace tools_test

namespace tools_test {
namespace {

// DIR is taken as it stands, whatever its length (the library's area paths
// are cut at 110 characters) and relative to where the tool was started:
// every command works in the directory it names, and nowhere else.
TEST(AreaArgument, ADirOfAnyLengthIsTheAreaItNames) {
  TempDir root;
  std::filesystem::path deep = root.path();
  while (deep.string().size() < 300) deep /= "a-rather-long-directory-name";
  std::filesystem::create_directories(deep);
  // A decoy where a cut path would lead.
  const std::string cut = deep.string().substr(0, 110);
  // The same directory spelled absolute, then relative to the test's working directory. Both
  // rounds work on one area, so the second finds the first one's message and last-read file.
  for (const std::string& dir : {deep.string(), std::filesystem::relative(deep).string()}) {
    SCOPED_TRACE(dir);
    RunResult posted = RunTool({"post", dir, "--to", "Far Away"}, "hello\n");
    ASSERT_EQ(posted.exitCode, 0) << posted.err;
    RunResult listed = RunTool({"list", dir, "--tsv"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_NE(listed.out.find("\tFar Away\t"), std::string::npos) << listed.out;
    EXPECT_TRUE(std::filesystem::exists(deep / (posted.out.substr(0, posted.out.size() - 1) + ".msg")));
    // 9 lies past every message. The pack at the end of the first round lowers such a pointer to
    // the highest number, so reading 9 in the second round shows it was stored anew.
    EXPECT_EQ(RunTool({"lastread", dir, "3", "9"}).exitCode, 0);
    EXPECT_EQ(RunTool({"lastread", dir, "3"}).out, "9\n");
    EXPECT_EQ(RunTool({"pack", dir}).exitCode, 0);
  }
  EXPECT_TRUE(std::filesystem::exists(deep / "lastread"));
  std::size_t entries = 0;
  // Walks the whole tree from the root, so a file written in a parent directory is counted too;
  // directories add 0. It also shows that the packs left no journal behind.
  for (const auto& e : std::filesystem::recursive_directory_iterator(root.path())) entries += e.is_regular_file();
  EXPECT_EQ(entries, 3u) << "two messages and the last-read file, all in DIR";
}

}  // namespace
}  // namespace tools_test
