#pragma once
// The heap record of a StoredMsgArea: the current message image and the
// state of composing, reading and scanning.

#include <array>
#include <cstdint>

#include "storedmsg/msg_header.h"
#include "platform/shared_file_access.h"
#include "support/net_address.h"
#include "support/result_code.h"
#include "support/status.h"
#include "support/text.h"

namespace storedmsg {

class AreaDirectory;

struct StoredMsgRecord {
  platform::BlockFile msgFile;   // open only inside one operation
  std::int32_t textPos = kHeaderSize;
  support::Text scanName;        // name last examined by a scan (13 characters)
  /// Of the last load: ok, 200 (no such file) or the failed step's failure.
  support::Status readStatus;
  support::Text areaPath;        // empty or ending in "\"
  /// A directory the area is bound to instead of areaPath (not owned;
  /// -1 for none): a message base holds it open, so that the area needs no
  /// path (of any length) and no lookup per operation.
  int heldDir = -1;
  std::array<std::uint8_t, kImageSize> image{};
  support::NetAddress destAddr;
  support::NetAddress origAddr;
  std::int32_t textStart = kHeaderSize;
  std::int32_t textEnd = 0;
  std::uint16_t loadedSize = 0;  // readable end of a loaded text
  std::uint16_t defaultZone = 1;
  support::Text dateText;        // MM-DD-YY
  support::Text timeText;        // HH:MM
  bool textEnded = false;
  std::int32_t msgNumber = 0;
  support::Text findName1;       // upper case, at most 35 characters
  support::Text findName2;
  /// True while the image holds a message loaded by ReadMessage (not one
  /// being composed): its length is then found from its terminating 0, as
  /// textPos is a read position.
  bool imageLoaded = false;
  /// Every text byte of the image from here on is 0 (the header aside), so
  /// that clearing the image touches only what was written.
  std::int32_t zeroFrom = kHeaderSize;
  /// The result of the last SetLastRead, RewriteMessage or DeleteMessage,
  /// which return none: AreaStatus reports its code.
  support::Status lastFailure;
  /// The result of the last WriteMessage, in full (it returns the code).
  support::Status writeStatus;
};

/// Opens the area's directory for one operation: the held one, else by
/// its path. Results as AreaDirectory::Open.
support::Status OpenAreaOf(const StoredMsgRecord& r, AreaDirectory& dir);

}  // namespace storedmsg
