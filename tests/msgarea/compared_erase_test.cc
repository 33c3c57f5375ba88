// Erase removes only the file it compared: a reader that renames a new
// file over the message between the comparison and the removal (the
// moment just before the erase's first change of a name) keeps its file,
// and the erase reports the message changed. On a file system without a
// rename that keeps names as well; and a file a killed erase left aside
// is put back when the area is next held for maintenance.

#include <cerrno>
#include <memory>
#include <string>

#include "area_fixture.h"
#include "common/forwarding_file_system.h"
#include "msgbase/open_area.h"

namespace msgarea_test {
namespace {

const std::string kFile = "5.msg";

std::string Message(const std::string& subject) {
  const Bytes b = RawMessage().Field(0, "Sysop").Field(36, "All").Field(72, subject).Text("text\r").Terminated();
  return std::string(b.begin(), b.end());
}

/// Renames a new file over 5.msg just before the first call that changes
/// a name of it (when `replace`), as a reader rewriting it would.
class ReaderBetween final : public test_common::InstalledFileSystem {
 public:
  ReaderBetween(fs::path area, bool replace, bool noReplaceRename)
      : area_(std::move(area)), replace_(replace), noReplaceRename_(noReplaceRename) {}
  bool replaced = false;

  int Unlink(int d, const std::string& p) override {
    Before(p);
    return inner_.Unlink(d, p);
  }
  int Rename(int d, const std::string& a, const std::string& b) override {
    Before(a);
    return inner_.Rename(d, a, b);
  }
  int RenameNoReplace(int d, const std::string& a, const std::string& b) override {
    if (noReplaceRename_) return EINVAL;
    Before(a);
    return inner_.RenameNoReplace(d, a, b);
  }

 private:
  void Before(const std::string& p) {
    if (!replace_ || replaced || p != kFile) return;
    replaced = true;
    WriteFile(area_ / "reader.tmp", Message("rewritten"));
    fs::rename(area_ / "reader.tmp", area_ / kFile);
  }
  fs::path area_;
  bool replace_;
  bool noReplaceRename_;
};

TEST(ComparedErase, ErasesTheFileComparedAndNeverOneRenamedOverItMeanwhile) {
  for (const bool noReplaceRename : {false, true}) {
    for (const bool replace : {false, true}) {
      SCOPED_TRACE(std::string(replace ? "replaced meanwhile" : "left alone") +
                   (noReplaceRename ? ", no rename that keeps names" : ""));
      ScratchDir area;
      WriteFile(area / kFile, Message("original"));
      ReaderBetween reader(area.path(), replace, noReplaceRename);
      auto base = msgbase::OpenMessageBase(msgbase::HostArea(area.str()));
      ASSERT_TRUE(base.ok()) << base.status.Describe();
      auto read = base.value->Read(5, {79});
      ASSERT_TRUE(read.ok()) << read.status.Describe();
      const support::Status s = base.value->Erase(5, read.value.fingerprint);
      EXPECT_EQ(reader.replaced, replace);
      if (replace) {
        EXPECT_TRUE(s.changed()) << s.Describe();
        EXPECT_EQ(test_common::ReadFileText(area / kFile), Message("rewritten"));
      } else {
        EXPECT_TRUE(s.ok()) << s.Describe();
      }
      EXPECT_EQ(Entries(area.path()), replace ? std::vector<std::string>{kFile} : std::vector<std::string>{});
    }
  }
}

TEST(ComparedErase, AFileAKilledEraseLeftAsideIsPutBackByTheNextHold) {
  ScratchDir area;
  WriteFile(area / ".msgarea-erasing-5.msg", Message("original"));
  WriteFile(area / ".msgarea-erasing-6.msg", Message("six, taken again"));
  WriteFile(area / "6.msg", Message("six"));
  auto base = msgbase::OpenMessageBase(msgbase::HostArea(area.str()));
  ASSERT_TRUE(base.ok()) << base.status.Describe();
  auto hold = base.value->HoldForMaintenance();
  ASSERT_TRUE(hold.ok()) << hold.status.Describe();
  EXPECT_EQ(test_common::ReadFileText(area / "5.msg"), Message("original"));
  EXPECT_EQ(test_common::ReadFileText(area / "6.msg"), Message("six"));
  EXPECT_EQ(Entries(area.path()), (std::vector<std::string>{".msgarea-erasing-6.msg", "5.msg", "6.msg"}));
}

}  // namespace
}  // namespace msgarea_test
