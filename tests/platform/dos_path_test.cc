/*
 * Checks how DOS paths become host paths, and how DOS wildcards match names. Resolving an existing
 * entry tries the spelling as given, then lower case, and reads the directory for another case
 * variant when both fail. Resolving for creation takes an existing variant if there is one and
 * otherwise a lower-case name. The tests lay out files in a temporary directory and compare the
 * host path or the DOS code returned. Several of them need a host file system that tells upper
 * from lower case.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>

#include "common/file_util.h"
#include "common/temp_dir.h"
#include "platform/dos_files.h"
#include "common/faulty_file_system.h"

namespace {

namespace fs = std::filesystem;
using test_common::TempDir;
using test_common::WriteFile;

// Taking the character as unsigned char matters: toupper is undefined for negative values, which a
// plain char can hold for bytes above 127.
std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

/// Runs in `dir` for the scope, for relative paths.
class InDirectory {
 public:
  // The current directory belongs to the whole process, so the old one is saved before the change
  // and put back by the destructor.
  explicit InDirectory(const fs::path& dir) : before_(fs::current_path()) { fs::current_path(dir); }
  ~InDirectory() { fs::current_path(before_); }

 private:
  fs::path before_;
};

TEST(ResolveExisting, FindsEntriesWithoutRegardToCase) {
  TempDir t;
  fs::create_directory(t / "Mail");
  WriteFile(t / "Mail" / "12.msg", "x");
  WriteFile(t / "Mail" / "LastRead", "x");
  struct Case { std::string dos; fs::path want; };
  const Case cases[] = {
      {t.str() + "\\MAIL\\12.MSG", t / "Mail" / "12.msg"},
      {t.str() + "/mail/12.Msg", t / "Mail" / "12.msg"},
      {t.str() + "\\MAIL\\LASTREAD", t / "Mail" / "LastRead"},
      {t.str() + "\\MAIL\\\\LASTREAD", t / "Mail" / "LastRead"},  // doubled separator
      {t.str() + "\\MAIL\\", t / "Mail"},
      {Upper(t.str()) + "\\MAIL\\12.MSG", t / "Mail" / "12.msg"},  // "/TMP/..." upper-cased
  };
  for (const Case& c : cases) {
    std::string host;
    ASSERT_EQ(platform::ResolveExisting(c.dos, &host), 0) << c.dos;
    // Compares the file reached, not the spelling, since the leading directories may be written in
    // more than one way; the next check covers the last part's spelling. For "\\MAIL\\" that also
    // means no trailing separator in the result, as filename() would then be empty.
    EXPECT_TRUE(fs::equivalent(host, c.want)) << c.dos << " -> " << host;
    EXPECT_EQ(fs::path(host).filename(), c.want.filename()) << c.dos;
  }
}

// The code tells where the path broke off: 2 when just the last part is missing, 3 when a part
// before it is missing or is no directory.
TEST(ResolveExisting, MissingFileIs2MissingDirectoryIs3) {
  TempDir t;
  fs::create_directory(t / "area");
  WriteFile(t / "plain", "x");
  std::string host;
  EXPECT_EQ(platform::ResolveExisting(t.str() + "\\AREA\\1.MSG", &host), 2);
  EXPECT_EQ(platform::ResolveExisting(t.str() + "\\NONE\\1.MSG", &host), 3);
  EXPECT_EQ(platform::ResolveExisting(t.str() + "\\NONE\\DEEPER\\1.MSG", &host), 3);
  EXPECT_EQ(platform::ResolveExisting(t.str() + "\\PLAIN\\1.MSG", &host), 3);  // a file on the way
}

TEST(ResolveExisting, SeveralCaseVariants) {
  TempDir t;
  WriteFile(t / "mSg.1", "a");
  WriteFile(t / "MsG.1", "b");
  WriteFile(t / "Msg.2", "c");
  WriteFile(t / "msg.2", "d");
  std::string host;
  // Exact name first.
  ASSERT_EQ(platform::ResolveExisting(t.str() + "/mSg.1", &host), 0);
  EXPECT_EQ(fs::path(host).filename(), "mSg.1");
  // Neither exact nor lower case: the first in byte order.
  ASSERT_EQ(platform::ResolveExisting(t.str() + "/MSG.1", &host), 0);
  // "MSG.1" and "msg.1" do not exist, so the variants are compared by byte: "MsG.1" goes before
  // "mSg.1" because "M" is 77 and "m" is 109.
  EXPECT_EQ(fs::path(host).filename(), "MsG.1");
  // The lower-case form (what this layer creates) is tried before the read.
  ASSERT_EQ(platform::ResolveExisting(t.str() + "/MSG.2", &host), 0);
  // By byte order "Msg.2" would win; "msg.2" is taken because the lower-case form comes first.
  EXPECT_EQ(fs::path(host).filename(), "msg.2");
}

TEST(ResolveExisting, DanglingLinkIsNoEntry) {
  TempDir t;
  fs::create_symlink(t / "gone", t / "link.msg");
  fs::create_symlink(t / "real", t / "LINK.MSG");
  WriteFile(t / "real", "x");
  std::string host;
  // "link.msg" is dangling, so the case variant that resolves is taken.
  ASSERT_EQ(platform::ResolveExisting(t.str() + "/Link.Msg", &host), 0);
  EXPECT_EQ(fs::path(host).filename(), "LINK.MSG");
  fs::remove(t / "real");
  // With "real" gone both links dangle, so no variant is left and the code is that of a missing
  // file.
  EXPECT_EQ(platform::ResolveExisting(t.str() + "/Link.Msg", &host), 2);
}

TEST(ResolveExisting, FastPathReadsNoDirectory) {
  TempDir t;
  fs::create_directory(t / "area");
  WriteFile(t / "area" / "12.msg", "x");
  WriteFile(t / "area" / "Given.Case", "x");
  for (const std::string name : {"12.MSG", "12.msg", "Given.Case"}) {
    // A fresh one for each name, so its counts cover a single lookup. "12.MSG" needs two stats, as
    // given and then in lower case; "Given.Case" has no lower-case twin and must be found as
    // given.
    test_common::FaultyFileSystem faulty;
    std::string host;
    ASSERT_EQ(platform::ResolveExisting(t.str() + "/area/" + name, &host), 0) << name;
    EXPECT_EQ(faulty.Calls(test_common::FsCall::kOpenDir), 0u) << name;
    EXPECT_LE(faulty.Calls(test_common::FsCall::kStat), 2u) << name;
  }
}

TEST(ResolveExisting, EmptyDirectoryPartIsTheCurrentDirectory) {
  TempDir t;
  WriteFile(t / "wordpost.log", "x");
  // Declared after the temporary directory and so destroyed before it: the process has left the
  // directory by the time it is removed.
  InDirectory here(t.path());
  std::string host;
  ASSERT_EQ(platform::ResolveExisting("WORDPOST.LOG", &host), 0);
  // The host path stays relative, with no "./" put before it; an empty path becomes "." instead.
  EXPECT_EQ(host, "wordpost.log");
  ASSERT_EQ(platform::ResolveExisting("", &host), 0);
  EXPECT_EQ(host, ".");
}

TEST(ResolveForCreate, LowerCaseUnlessAnotherCaseExists) {
  TempDir t;
  fs::create_directory(t / "Mail");
  WriteFile(t / "Mail" / "LastRead", "x");
  struct Case { std::string dos; fs::path want; };
  const Case cases[] = {
      {t.str() + "\\MAIL\\2.MSG", t / "Mail" / "2.msg"},
      {t.str() + "\\MAIL\\LASTREAD", t / "Mail" / "LastRead"},
      {t.str() + "\\MAIL\\WordPost.LOG", t / "Mail" / "wordpost.log"},
  };
  for (const Case& c : cases) {
    std::string host;
    ASSERT_EQ(platform::ResolveForCreate(c.dos, &host), 0) << c.dos;
    EXPECT_EQ(fs::path(host).filename(), c.want.filename()) << c.dos;
    // The parents are compared because the file itself may not exist yet, and equivalent() fails
    // on a missing path.
    EXPECT_TRUE(fs::equivalent(fs::path(host).parent_path(), c.want.parent_path())) << c.dos;
  }
  std::string host;
  EXPECT_EQ(platform::ResolveForCreate(t.str() + "\\NONE\\2.MSG", &host), 3);
  // A path that ends in a separator names no file to create, and gives 3 even though the directory
  // exists.
  EXPECT_EQ(platform::ResolveForCreate(t.str() + "\\MAIL\\", &host), 3);
}

// Either separator counts, whichever comes last, and it stays in the result, so a file name can be
// appended directly. A bare name gives an empty part.
TEST(DosDirectoryPart, UpToTheLastSeparator) {
  EXPECT_EQ(platform::DosDirectoryPart("C:\\MAIL\\12.MSG"), "C:\\MAIL\\");
  EXPECT_EQ(platform::DosDirectoryPart("/tmp/a\\b/MSG.*"), "/tmp/a\\b/");
  EXPECT_EQ(platform::DosDirectoryPart("MSG.*"), "");
}

TEST(WildcardMatch, DosRulesOverNameAndExtension) {
  struct Case { const char* pattern; const char* name; bool want; };
  const Case cases[] = {
      {"MSG.*", "MSG.1", true},     {"MSG.*", "msg.22", true},  {"MSG.*", "MSG", true},
      {"MSG.*", "MSG.", true},      {"MSG.*", "MSGS.1", false}, {"MSG.*", "XMSG.1", false},
      {"MSG.*", "MSG.1.2", false},  // split at the last dot: name "MSG.1"
      {"*.MSG", "12.MSG", true},    {"*.MSG", "12.msg", true},  {"*.MSG", "12.MSGX", false},
      {"*.MSG", "12", false},       {"*.MSG", ".MSG", true},    {"*.MSG", "a.b.msg", true},
      {"*", "noext", true},         {"*", "has.ext", false},    {"*.*", "noext", true},
      {"?.MSG", "1.MSG", true},     {"?.MSG", "12.MSG", false}, {"??.MSG", "1.MSG", true},
      {"MSG.?", "MSG.", true},      {"1*9.MSG", "1234.MSG", true},  // after "*" nothing counts
      {"MSG", "msg", true},         {"MSG", "MSG.1", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::WildcardMatch(c.pattern, c.name), c.want) << c.pattern << " vs " << c.name;
}

}  // namespace
