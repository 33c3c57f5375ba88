// The *.MSG stored-message format as the conformance suite knows it: an
// area is a directory, message n is the file "n.msg" in it (a 190-byte
// header, the text, a final 0 byte), a read-only file is one the format
// keeps, and numbers are 16-bit.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "area_type.h"
#include "common/file_util.h"
#include "msgbase/message.h"

namespace conformance {
namespace {

namespace fs = std::filesystem;

/// Where the subject starts in the header: a byte that every reader shows.
constexpr off_t kSubjectOffset = 72;

fs::path FileOf(const msgbase::AreaSpec& area, std::int32_t n) {
  // The name the format's writers give a new message.
  return fs::path(area.path) / (std::to_string(n) + ".msg");
}

msgbase::AreaSpec MakeEmpty(const fs::path& root) {
  const fs::path dir = root / "area";
  fs::create_directory(dir);
  return msgbase::HostArea(dir.string());
}

std::vector<fs::path> Directories(const msgbase::AreaSpec& area) { return {area.path}; }

void CopyAs(const msgbase::AreaSpec& area, std::int32_t from, std::int32_t to) {
  const test_common::Bytes bytes = test_common::ReadFile(FileOf(area, from));
  // A new file, as a tosser writes one: never over another.
  const int fd = ::open(FileOf(area, to).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (bytes.empty() || fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    std::abort();
  ::close(fd);
}

void MakeReadOnly(const msgbase::AreaSpec& area, std::int32_t n) {
  fs::permissions(FileOf(area, n), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
}

void Tear(const msgbase::AreaSpec& area, std::int32_t n) {
  // One byte of the subject, in place: the same file, as long as before.
  const int fd = ::open(FileOf(area, n).c_str(), O_RDWR);
  char c = 0;
  if (fd < 0 || ::pread(fd, &c, 1, kSubjectOffset) != 1) std::abort();
  c = c == '#' ? '*' : '#';
  if (::pwrite(fd, &c, 1, kSubjectOffset) != 1) std::abort();
  ::close(fd);
}

}  // namespace

AreaType StoredMessagesAreaType() {
  using namespace msgbase;
  return {
      .name = "StoredMessages",
      .makeEmpty = MakeEmpty,
      .directories = Directories,
      // Number 1 is a tosser's high-water mark: new messages start at 2.
      .highestOfEmpty = 1,
      .highestNumber = 65535,
      .nameLength = 35,
      .subjectLength = 71,
      // Every bit of the attribute word but 0400h, which means nothing.
      .attributes = kPrivate | kCrash | kReceived | kSent | kFileAttached | kInTransit | kOrphan | kKillSent |
                    kLocal | kHold | kFileRequest | kReceiptRequest | kIsReceipt | kAuditRequest |
                    kUpdateRequest,
      // 8Dh is a soft line break to the format's readers.
      .textBytesNotKept = "\x8d",
      .copyAs = CopyAs,
      .makeReadOnly = MakeReadOnly,
      .tear = Tear,
  };
}

}  // namespace conformance
