#pragma once
// The door's notification files (MSG.*): text read as a stream, so memory
// stays the same however long a line is. CR LF, CR alone and LF alone end a
// line; byte 26 ends the file; a line keeps its first 255 bytes and the rest
// is skipped; NUL and other control bytes are kept as they are.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/dos_files.h"
#include "support/result_code.h"
#include "support/text.h"

namespace driver {

using support::ResultCode;
using support::Text;

/// A notification's lines must be there within this many bytes: a real one
/// is under a kilobyte, and reading a huge (or sparse) one would take the
/// run's time for nothing.
inline constexpr std::size_t kMaxNotificationBytes = 64 * 1024;

class NotificationLineReader {
 public:
  /// Fills buf with up to cap bytes and sets *got (0 at the end); a DOS code.
  using Source = std::function<ResultCode(char* buf, std::size_t cap, std::size_t* got)>;

  explicit NotificationLineReader(Source source) : source_(std::move(source)) {}

  /// The next line; past the end of the file, empty lines.
  ResultCode ReadLine(Text* line);

 private:
  /// The next byte into *c; false at the end of the file (or on an error).
  bool Next(std::uint8_t* c);
  bool Peek(std::uint8_t* c);
  bool Fill();

  Source source_;
  char buf_[4096];
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  bool ended_ = false;
  ResultCode error_ = 0;
};

struct DoorNotification {
  Text recipient;     // from character 7 of line 1
  Text personalText;  // line 5
};

/// Line 1 from its 7th character, less a final "." and the character before it.
Text RecipientOfLine(const Text& line1);

/// What became of a notification a search of the door directory found.
enum class NotificationRead : std::uint8_t {
  kRead,          // its five lines are in; the notice may go
  kLink,          // a symbolic link: no notification
  kNotRegular,    // no regular file (any more): no notification
  kBeingWritten,  // another process has it open for writing: for the next run
  kTooLong,       // no fifth line within kMaxNotificationBytes: for the next run
};

/// Reads the entry the search found, by the name the search found, inside
/// the directory it holds (door_file.h: no link followed, no blocking, no
/// writer meanwhile). *identity is the file that was read, for the erase.
ResultCode ReadFoundNotification(const platform::DirSearch& found, DoorNotification* out,
                                 NotificationRead* how, platform::FileStat* identity);
/// The same for the entry `name` of the open directory `dir` (recovery's
/// read of a notification a journal names).
ResultCode ReadNotificationIn(int dir, const std::string& name, DoorNotification* out, NotificationRead* how,
                              platform::FileStat* identity);

}  // namespace driver
