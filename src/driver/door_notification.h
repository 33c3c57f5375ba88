#pragma once
// The door's notification files (MSG.*): text read as a stream, so memory
// stays the same however long a line is. CR LF, CR alone and LF alone end a
// line; byte 26 ends the file; a line keeps its first 255 bytes and the rest
// is skipped; NUL and other control bytes are kept as they are.

#include <cstddef>
#include <functional>
#include <string_view>

#include "platform/dos_files.h"
#include "support/result_code.h"
#include "support/text.h"

namespace driver {

using support::ResultCode;
using support::Text;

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

/// Reads lines 1 to 5 of the named notification and closes it.
ResultCode ReadDoorNotification(std::string_view dosName, DoorNotification* out);
/// The same for the entry a search of the door directory found, inside the
/// directory the search holds (no lookup of the path again).
ResultCode ReadDoorNotification(const platform::DirSearch& found, DoorNotification* out);

}  // namespace driver
