// list, count, find and lastread through the real binary.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tool_runner.h"

namespace tools_test {
namespace {

using test_common::Lines;

// gtest builds a new fixture object for each test, so the files one test puts into its area are
// not there for the next.
class AreaQueries : public ::testing::Test {
 protected:
  // The date text and the one-line body are fixed, which is why the expected rows below share
  // 03-07-94 and 14:05; a test varies just the fields it is about.
  void Put(const std::string& name, const std::string& to, unsigned attr = 0,
           const std::string& from = "Sender", const std::string& subject = "Hi") {
    WriteFile(area.path() / name, MessageFile(from, to, subject, "07 Mar 94  14:05:00", attr, "t\r"));
  }
  TempDir area;
};

TEST_F(AreaQueries, ListIsInNumberOrderAndSkipsWhatIsNoMessage) {
  // Ten is written first and would also sort before 2 as text, so only a numeric sort gives the
  // expected order.
  Put("10.MSG", "Ten");
  Put("2.msg", "Two", 0x0101);
  Put("7.Msg", "Seven");
  Put("README.MSG", "x");
  Put("1A.MSG", "x");
  Put(".5.MSG", "hidden");
  // The name fits a message, but a directory must be neither listed nor counted.
  std::filesystem::create_directory(area.path() / "3.MSG");
  WriteFile(area.path() / "lastread", std::string(4, '\0'));
  WriteFile(area.path() / "8.txt", "x");

  RunResult r = RunTool({"list", area.str(), "--tsv"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "2\tSender\tTwo\tHi\t03-07-94\t14:05\t0101\n"
            "7\tSender\tSeven\tHi\t03-07-94\t14:05\t0000\n"
            "10\tSender\tTen\tHi\t03-07-94\t14:05\t0000\n");
  EXPECT_EQ(RunTool({"count", area.str()}).out, "3\n");
}

// Two spellings of one number (or a directory beside the file, or names
// with leading zeros, which the scans count as the number but no lookup
// finds by it): show and list present the file the library reads, rewrites
// and erases (the first in byte order), once.
TEST_F(AreaQueries, ShowAndListPresentTheFileTheLibraryNames) {
  struct Case {
    std::vector<std::string> files;
    const char* directory;
    const char* chosen;
  };
  const Case cases[] = {
      {{"5.MSG", "5.msg"}, nullptr, "5.MSG"},
      {{"5.MSG", "5.Msg"}, nullptr, "5.MSG"},
      {{"5.Msg", "5.msg"}, nullptr, "5.Msg"},
      {{"5.msg"}, "5.MSG", "5.msg"},
      {{"5.MSG", "005.MSG"}, nullptr, "5.MSG"},
      {{"05.msg", "5.Msg", "005.MSG"}, nullptr, "5.Msg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    for (const auto& e : std::filesystem::directory_iterator(area.path()))
      std::filesystem::remove_all(e.path());
    // Each file's recipient carries its own file name, so the output shows which of the rival
    // files was read.
    for (const std::string& f : c.files) Put(f, "To " + f);
    if (c.directory != nullptr) std::filesystem::create_directory(area.path() / c.directory);
    RunResult shown = RunTool({"show", area.str(), "5"});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_NE(shown.out.find(std::string("To: To ") + c.chosen + "\n"), std::string::npos) << shown.out;
    RunResult listed = RunTool({"list", area.str(), "--tsv"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    // Comparing the whole output also proves there is a single row: a second spelling listed as
    // another message 5 would fail here.
    EXPECT_EQ(listed.out, std::string("5\tSender\tTo ") + c.chosen + "\tHi\t03-07-94\t14:05\t0000\n");
  }
}

TEST_F(AreaQueries, ListTableHasAHeaderAndAlignedColumns) {
  Put("2.msg", "Bob", 0, "Ann Long-Name", "Short");
  Put("100.msg", "\x8Erger", 0x0001, "Z\x82", "A much longer subject");  // CP437 "Ärger", "Zé"
  RunResult r = RunTool({"list", area.str()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_EQ(lines[0].rfind("Number", 0), 0u);
  // Columns line up by characters on screen, not bytes: "Zé" is two wide.
  auto column = [](const std::string& line, const std::string& cell) {
    auto at = line.find(cell);
    if (at == std::string::npos) return std::string::npos;
    std::size_t chars = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so "Zé" adds two
    // characters although it takes three bytes.
    for (std::size_t i = 0; i < at; ++i) chars += (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
    return chars;
  };
  EXPECT_EQ(column(lines[1], "Ann Long-Name"), column(lines[0], "From"));
  EXPECT_EQ(column(lines[2], "Zé"), column(lines[0], "From"));
  EXPECT_EQ(column(lines[2], "Ärger"), column(lines[0], "To"));
  EXPECT_EQ(column(lines[1], "Short"), column(lines[0], "Subject"));
  EXPECT_EQ(column(lines[2], "0001"), column(lines[0], "Attr"));
  // The number comes first in a row, so the first "2" found is the number itself; right-aligned
  // under "100", it starts two columns further in.
  EXPECT_EQ(column(lines[1], "2"), column(lines[2], "100") + 2);  // numbers right-aligned
  for (const auto& l : lines) EXPECT_NE(l.back(), ' ') << l;

  TempDir empty;
  // Without messages the table still prints its header line, while the TSV form, meant for
  // scripts, prints nothing.
  EXPECT_EQ(Lines(RunTool({"list", empty.str()}).out).size(), 1u);
  EXPECT_EQ(RunTool({"list", empty.str(), "--tsv"}).out, "");
}

TEST_F(AreaQueries, ListReadsTheDirectoryOnce) {
  // Files are created from 120 down to 3, so a listing in creation order would fail the ascending
  // check below.
  for (int i = 40; i >= 1; --i) Put(std::to_string(i * 3) + ".msg", "To" + std::to_string(i));
  TempDir counts;
  const std::string countFile = (counts.path() / "opendir").string();
  // The preloaded library records the opendir calls in a file kept outside the area under test.
  // The ASan option is needed because a sanitized binary otherwise refuses to start when a
  // preloaded library comes before its runtime.
  RunResult r = RunTool({"list", area.str(), "--tsv"}, "",
                        {{"LD_PRELOAD", OPENDIR_COUNTER_LIBRARY},
                         {"OPENDIR_COUNT_FILE", countFile},
                         {"ASAN_OPTIONS", "verify_asan_link_order=0"}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 40u);
  for (int i = 1; i <= 40; ++i)
    EXPECT_EQ(lines[i - 1].substr(0, lines[i - 1].find('\t')), std::to_string(i * 3));
  EXPECT_EQ(Lines(ReadFile(countFile)).size(), 1u) << ReadFile(countFile);
}

TEST_F(AreaQueries, FindListsUnreceivedMessagesToEitherName) {
  Put("2.msg", "Sysop");
  Put("3.msg", "SYSOP", 0x0004);  // received: passed over
  Put("4.msg", "Bob");
  Put("5.msg", "sysop");
  Put("6.msg", "Alice");
  // Names must match whole: a search for "sysop" may not find this one.
  Put("7.msg", "Sysop Two");
  Put("8.msg", "Jörg");      // UTF-8 bytes: no CP437 name matches them
  Put("9.msg", "J\x94rg");  // the same name in CP437

  // Several names are alternatives, and a message matching two of them appears once. An argument
  // given in UTF-8 is compared in CP437, so "jörg" finds message 9 and not message 8.
  struct Case {
    std::vector<std::string> names;
    std::string found;
  } cases[] = {
      {{"sysop"}, "2\n5\n"},
      {{"SysOp", "alice"}, "2\n5\n6\n"},
      {{"bob", "BOB"}, "4\n"},
      {{"JÖRG"}, ""},  // upper-casing touches only a-z
      {{"jörg"}, "9\n"},
      {{"nobody"}, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"find", area.str()};
    args.insert(args.end(), c.names.begin(), c.names.end());
    RunResult r = RunTool(args);
    // As grep: 1 when nothing matches, so that a script can test it.
    EXPECT_EQ(r.exitCode, c.found.empty() ? 1 : 0) << c.names[0];
    EXPECT_EQ(r.err, "") << c.names[0];
    EXPECT_EQ(r.out, c.found) << c.names[0];
  }
}

TEST_F(AreaQueries, LastReadGetsAndSets) {
  RunResult fresh = RunTool({"lastread", area.str(), "0"});
  EXPECT_EQ(fresh.exitCode, 0);
  EXPECT_EQ(fresh.out, "0\n");
  // Asking for a value must not create the file; a missing file reads as 0.
  EXPECT_FALSE(std::filesystem::exists(area.path() / "lastread"));

  EXPECT_EQ(RunTool({"lastread", area.str(), "3", "120"}).out, "120\n");
  // Each entry is a 16-bit little-endian word at twice its index: entry 3 starts at byte 6 and 120
  // is 78 00. The entries before it are filled with zeros. The explicit length is needed because
  // the expected bytes contain NULs.
  EXPECT_EQ(ReadFile(area.path() / "lastread"), std::string("\0\0\0\0\0\0\x78\0", 8));
  EXPECT_EQ(RunTool({"lastread", area.str(), "3"}).out, "120\n");
  EXPECT_EQ(RunTool({"lastread", area.str(), "1"}).out, "0\n");
  EXPECT_EQ(RunTool({"lastread", area.str(), "1", "65535"}).out, "65535\n");
  // Storing entry 1 must rewrite its own two bytes and leave entry 3 alone.
  EXPECT_EQ(RunTool({"lastread", area.str(), "3"}).out, "120\n");
}

TEST_F(AreaQueries, LastReadThatCannotBeStoredFails) {
  WriteFile(area.path() / "lastread", std::string(2, '\0'));
  std::filesystem::permissions(area.path() / "lastread", std::filesystem::perms::owner_read,
                               std::filesystem::perm_options::replace);
  RunResult r = RunTool({"lastread", area.str(), "0", "9"});
  EXPECT_EQ(r.exitCode, 1);
  // On failure the tool prints the value still stored, 0, not the 9 it was asked to store.
  EXPECT_EQ(r.out, "0\n");
  EXPECT_NE(r.err.find("could not be stored"), std::string::npos) << r.err;
}

TEST_F(AreaQueries, CountIncludesZeroAndNegativeNumbers) {
  Put("0.msg", "a");
  Put("-3.msg", "b");
  Put("4.msg", "c");
  EXPECT_EQ(RunTool({"count", area.str()}).out, "3\n");
  RunResult r = RunTool({"list", area.str(), "--tsv"});
  EXPECT_EQ(Lines(r.out).size(), 3u);
  // The negative number sorts first, so the sort has to be signed.
  EXPECT_EQ(r.out.substr(0, 3), "-3\t");
}

}  // namespace
}  // namespace tools_test

namespace tools_test {
namespace {

/// jq's answer to `filter` over the file `input`; nullopt when jq fails
/// (the input is no valid JSON).
std::optional<std::string> Jq(const std::string& filter, const std::filesystem::path& input) {
  // Filter and path are put between single quotes for the shell, so neither may contain one. With
  // -r jq prints strings raw, without JSON quotes.
  const std::string cmd = "jq -r '" + filter + "' < '" + input.string() + "' 2>/dev/null";
  std::FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return std::nullopt;
  std::string out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  // The output is read to its end before pclose, so jq is not cut off while writing; the exit
  // status then decides between an answer and nullopt.
  return ::pclose(p) == 0 ? std::optional<std::string>(out) : std::nullopt;
}

// For scripts: one JSON object per message (list) or the message with its
// text (show), valid JSON whatever bytes the fields hold, texts in UTF-8
// as show prints them.
TEST_F(AreaQueries, JsonForScriptsIsValidWhateverTheFieldsHold) {
  if (std::system("command -v jq > /dev/null 2>&1") != 0) GTEST_SKIP() << "no jq here";
  // Quote, backslash, tab and escape are the characters that break JSON when copied unescaped, and
  // byte 0x94 alone is not valid UTF-8.
  Put("2.msg", "J\x94rg", 0x0101, "Quote \" and \\ back", "tab\there \x1b[2J");
  Put("3.msg", "Two", 0, "Sender", "Hi");
  const std::filesystem::path out = area.path() / "out.json";

  RunResult list = RunTool({"list", area.str(), "--json"});
  ASSERT_EQ(list.exitCode, 0) << list.err;
  WriteFile(out, list.out);
  // The doubled backslash in the expected text comes from jq's @tsv, which escapes backslashes;
  // the field itself holds one.
  EXPECT_EQ(Jq("[.number, .to, .from, .attr] | @tsv", out),
            "2\tJörg\tQuote \" and \\\\ back\t0101\n3\tTwo\tSender\t0000\n");
  EXPECT_EQ(Jq(".subject", out), "tab○here ←[2J\nHi\n") << "controls show as glyphs";
  EXPECT_EQ(Jq(".attributes | join(\" \")", out), "Private Local\n\n");
  // The 14 characters compared cover date and time. The other fields may hold any plain value, but
  // an array or object would make @tsv fail, and the empty fallback would then not match.
  EXPECT_EQ(Jq("[.date, .time, .orig, .dest, .cost, .replyTo, .nextReply] | @tsv", out).value_or("").substr(0, 14),
            "03-07-94\t14:05");

  RunResult show = RunTool({"show", area.str(), "2", "--json"});
  ASSERT_EQ(show.exitCode, 0) << show.err;
  WriteFile(out, show.out);
  EXPECT_EQ(Jq("[.number, .to] | @tsv", out), "2\tJörg\n");
  // The body "t\r" is one line: its carriage return ends the line and is neither part of the text
  // nor the start of a second entry.
  EXPECT_EQ(Jq(".text | length", out), "1\n");
  EXPECT_EQ(Jq(".text[0]", out), "t\n");
  // The two output formats exclude each other; this is a usage error with code 2, apart from the 1
  // that find returns for no match.
  EXPECT_EQ(RunTool({"list", area.str(), "--json", "--tsv"}).exitCode, 2);
}

}  // namespace
}  // namespace tools_test
