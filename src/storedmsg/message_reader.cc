// Loading the current message's file into the image and parsing it.

#include <algorithm>

#include "storedmsg/stored_msg_area.h"
#include "storedmsg/area_directory.h"
#include "platform/open_mode.h"
#include "platform/shared_file_access.h"

namespace storedmsg {

namespace {

constexpr std::uint16_t kReadWidth = 128;

/// End of the readable text of a loaded image: the terminating 0 (or the
/// end of what was loaded), less one final line end right before it, which
/// ends the last line. Sets *terminator to the offset of that 0.
std::int32_t ReadableEnd(const std::array<std::uint8_t, kImageSize>& image, std::int32_t loaded,
                         std::int32_t* terminator) {
  std::int32_t z = kHeaderSize;
  while (z < loaded && image[z] != 0) ++z;
  *terminator = z;
  std::int32_t end = z;
  if (end - 2 >= kHeaderSize && image[end - 2] == kCarriageReturn && image[end - 1] == kLineFeed)
    end -= 2;
  else if (end - 1 >= kHeaderSize &&
           (image[end - 1] == kCarriageReturn || image[end - 1] == kLineFeed))
    end -= 1;
  return end;
}

}  // namespace

const support::Status& StoredMsgArea::LoadStatus() const { return record_->readStatus; }

void StoredMsgArea::ReadMessage() {
  StoredMsgRecord& r = *record_;
  lineWrapped = false;
  // The message's file by the area's one name rule; any doubt about it
  // counts as "no such file", as a failed existence check did (its cause
  // kept beside).
  storedmsg::AreaDirectory dir;
  support::Status found = OpenAreaOf(r, dir);
  if (found.ok()) found = dir.BindMessage(r.msgFile, r.msgNumber);
  r.readStatus = found.ok() ? support::Status()
                            : support::Status(support::kMessageMissing, found.error(), found.step());
  // A failed step of the load, with the file's errno.
  auto failed = [&r](const char* step) {
    return support::Status(platform::LastFileResult(), r.msgFile.file.LastErrno(), step + r.msgFile.name);
  };
  if (r.readStatus.ok()) {
    platform::DefaultOpenMode() = platform::kOpenReadDenyNone;
    if (!platform::OpenExistingRetrying(r.msgFile, 1)) r.readStatus = failed("opening ");
  }
  ClearImage();
  std::int32_t loaded = 0;
  if (r.readStatus.ok()) {
    std::uint16_t done = 0;
    // The read may fill any part of the image, a failed one included.
    r.zeroFrom = kImageSize;
    if (platform::ReadBlockRetrying(r.msgFile, r.image.data(), kImageSize, &done)) {
      loaded = done;
      r.zeroFrom = std::max(kHeaderSize, loaded);
    } else {
      r.readStatus = failed("reading ");
    }
    if (!r.readStatus.ok()) ClearImage();  // a failed read may have left bytes
  }
  (void)platform::CloseBlockFile(r.msgFile);  // a failed close changes nothing read
  r.msgFile.dir = -1;                          // the directory closes with this operation

  r.imageLoaded = true;
  r.textEnded = false;
  r.textEnd = 0;
  r.textStart = kHeaderSize;
  r.loadedSize = 0;
  r.destAddr = NetAddress{r.defaultZone, ReadImageWord(kDestNetAt), ReadImageWord(kDestNodeAt), 0};
  r.origAddr = NetAddress{r.defaultZone, ReadImageWord(kOrigNetAt), ReadImageWord(kOrigNodeAt), 0};
  r.textPos = r.textStart;
  if (!r.readStatus.ok()) return;

  if (!ParseDateField()) {
    r.dateText = "09-06-89";
    r.timeText = "19:76";  // minute 76: no real time
  }

  std::int32_t terminator = 0;
  if (loaded < kHeaderSize) {
    r.textEnd = loaded;
    r.loadedSize = static_cast<std::uint16_t>(loaded);
  } else {
    r.loadedSize = static_cast<std::uint16_t>(ReadableEnd(r.image, loaded, &terminator));
    r.textEnd = terminator - 1;
  }

  // Kludge scan over every line; of a line longer than the width only the
  // first piece is parsed and the rest, through its CR, passed over.
  while (!AtTextEnd()) {
    ParseKludgeLine(ReadTextLine(kReadWidth));
    if (LineWasWrapped()) {
      while (!AtTextEnd() && NextTextChar() != kCarriageReturn) {
      }
      lineWrapped = false;
    }
  }

  r.textStart = kHeaderSize;
  r.textPos = kHeaderSize;
  r.textEnded = false;
  lineWrapped = false;
}

}  // namespace storedmsg
