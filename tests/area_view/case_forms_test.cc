// A name with few letters is looked up by stat'ing its case variants, not by
// reading the directory; the entry found must be the one the read finds.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dos_files.h"
#include "common/faulty_file_system.h"

namespace {

namespace fs = std::filesystem;

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
           return up(x) == up(y);
         });
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);  // follows links: a dangling one is no entry
}

// The rule spelled out over a full directory read: the name as given, its
// lower-case form, else the first existing case-insensitive match in byte order.
std::string Expected(const fs::path& dir, const std::string& name) {
  if (Exists(dir / name)) return name;
  if (Exists(dir / Lower(name))) return Lower(name);
  std::vector<std::string> matches;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string n = e.path().filename().string();
    if (SameIgnoringCase(n, name)) matches.push_back(n);
  }
  std::sort(matches.begin(), matches.end());
  for (const std::string& m : matches)
    if (Exists(dir / m)) return m;
  return "";
}

class ShortNameLookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/short_lookup_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    for (int i = 0; i < 2000; ++i) std::ofstream(dir_ / ("filler" + std::to_string(i)));
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Resolves `name`; returns the name found ("" when none) and whether the
  // directory was read.
  std::string Resolve(const std::string& name, bool* readDirectory) {
    test_common::FaultyFileSystem counting;
    std::string host;
    platform::ResultCode rc = platform::ResolveExisting((dir_ / name).string(), &host);
    *readDirectory = counting.Calls(test_common::FsCall::kOpenDir) > 0;
    return rc == 0 ? fs::path(host).filename().string() : "";
  }

  fs::path dir_;
};

TEST_F(ShortNameLookupTest, FindsWhatADirectoryReadFindsWithoutReadingIt) {
  const std::vector<std::string> spellings = {"7.msg", "7.msG", "7.mSg", "7.mSG",
                                              "7.Msg", "7.MsG", "7.MSg", "7.MSG"};
  std::mt19937 rng(11);
  for (int round = 0; round < 300; ++round) {
    for (const std::string& s : spellings) fs::remove(dir_ / s);
    for (const std::string& s : spellings) {
      switch (rng() % 5) {
        case 0: std::ofstream(dir_ / s) << "m"; break;
        case 1: fs::create_symlink(dir_ / "gone", dir_ / s); break;  // dangling
        case 2: fs::create_directory(dir_ / s); break;
        default: break;
      }
    }
    const std::string asked = spellings[rng() % spellings.size()];
    bool readDirectory = false;
    ASSERT_EQ(Resolve(asked, &readDirectory), Expected(dir_, asked)) << "round " << round;
    EXPECT_FALSE(readDirectory) << asked;
  }
}

TEST_F(ShortNameLookupTest, LongerNamesStillReadTheDirectory) {
  std::ofstream(dir_ / "LastRead");
  bool readDirectory = false;
  EXPECT_EQ(Resolve("LASTREAD", &readDirectory), "LastRead");
  EXPECT_TRUE(readDirectory);
  EXPECT_EQ(Resolve("NoSuchName", &readDirectory), "");
}

}  // namespace
