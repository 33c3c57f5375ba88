// wordpost and msgarea reach messages only through the message-base layer:
// no file of theirs names anything of a format (the stored-message
// folder, its handles, its message file names, its header offsets), so
// that a new format needs no change there. Nor do the conformance tests,
// outside each format's area type description.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

/// The code of a C++ file without its comments (string literals kept).
std::string CodeOf(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  std::string code;
  for (std::size_t i = 0; i < text.size();) {
    if (text.compare(i, 2, "//") == 0) {
      i = text.find('\n', i);
      if (i == std::string::npos) break;
    } else if (text.compare(i, 2, "/*") == 0) {
      const std::size_t end = text.find("*/", i + 2);
      i = end == std::string::npos ? text.size() : end + 2;
    } else if (text[i] == '"') {
      // A literal, escapes and all, so that "//" inside one is no comment.
      std::size_t j = i + 1;
      while (j < text.size() && text[j] != '"') j += text[j] == '\\' ? 2 : 1;
      code.append(text, i, j + 1 - i);
      i = j + 1;
    } else {
      code += text[i++];
    }
  }
  return code;
}

struct Rule {
  const char* what;
  const char* pattern;
};

const Rule kRules[] = {
    {"a header of a format's folder", R"(#include\s+"(storedmsg|msgarea)/)"},
    {"a format's namespace", R"(\bstoredmsg::)"},
    {"a handle of the stored-message format",
     R"(\b(AreaDirectory|StagedMessage|StoredMsgArea|StoredMsgRecord|AreaViews?|BlockFile)\b)"},
    {"a stored-message file name or pattern", R"("[^"\n]*(\*|\b\d+|%d)\.(msg|MSG)\b)"},
    {"a header offset", R"(\bk[A-Z]\w*At\b|\bReadImage(Word|Byte|String)\b)"},
    {"a message's inode or a directory entry's", R"(\bmessageInode\b|\bd_ino\b)"},
};

/// Checks that the C++ file `p` breaks no rule; `base` for its name.
void ExpectNoRuleBroken(const fs::path& p, const fs::path& base) {
  const std::string code = CodeOf(p);
  for (const Rule& rule : kRules) {
    std::smatch m;
    EXPECT_FALSE(std::regex_search(code, m, std::regex(rule.pattern)))
        << fs::relative(p, base).string() << " names " << rule.what << ": " << m.str();
  }
}

bool IsCpp(const fs::path& p) { return p.extension() == ".cc" || p.extension() == ".h"; }

TEST(FormatBoundary, DriverAndToolNameNothingOfAFormat) {
  const fs::path src = fs::path(WORDPOST_SOURCE_DIR) / "src";
  int files = 0;
  for (const char* folder : {"driver", "tools"}) {
    for (const auto& entry : fs::recursive_directory_iterator(src / folder)) {
      const fs::path& p = entry.path();
      if (!IsCpp(p)) continue;
      // The tool's help tells its users about the files it works on.
      if (p.filename() == "usage.cc") continue;
      ++files;
      ExpectNoRuleBroken(p, src);
    }
  }
  EXPECT_GT(files, 20) << "the source folders were not found under " << src;
}

// The conformance tests reach an area only through the layer as well: what
// they know of a format is in its area type description alone.
TEST(FormatBoundary, ConformanceTestsNameNothingOfAFormatOutsideItsAreaType) {
  const fs::path dir = fs::path(WORDPOST_SOURCE_DIR) / "tests" / "conformance";
  int files = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const fs::path& p = entry.path();
    if (!IsCpp(p) || p.filename().string().ends_with("_area_type.cc")) continue;
    ++files;
    ExpectNoRuleBroken(p, dir);
  }
  EXPECT_GT(files, 5) << "the conformance tests were not found in " << dir;
}

// The rules catch what they are for: each one on a line that breaks it.
TEST(FormatBoundary, EachRuleCatchesWhatItIsFor) {
  const std::pair<const char*, const char*> breaking[] = {
      {kRules[0].pattern, "#include \"storedmsg/area_directory.h\""},
      {kRules[0].pattern, "#include \"msgarea/message_area.h\""},
      {kRules[1].pattern, "storedmsg::PackArea(dir)"},
      {kRules[2].pattern, "AreaDirectory area;"},
      {kRules[3].pattern, "Open(\"5.msg\")"},
      {kRules[3].pattern, "Find(\"*.MSG\")"},
      {kRules[4].pattern, "area.ReadImageWord(kAttributeAt)"},
      {kRules[5].pattern, "r.messageInode = 7;"},
  };
  for (const auto& [pattern, line] : breaking)
    EXPECT_TRUE(std::regex_search(std::string(line), std::regex(pattern))) << line;
  EXPECT_FALSE(std::regex_search(std::string("Find(\"MSG.*\")"), std::regex(kRules[3].pattern)))
      << "the door's notifications are no message files";
}

}  // namespace
