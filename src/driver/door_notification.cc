/*
 * Draws the recipient and the personal text out of one notification, pulling the file through a
 * fixed buffer. Control runs from the read by name, which opens the entry and sets aside those not
 * to be read, to a line reader that calls back for its bytes. The callback counts them and reports
 * an end at the size limit. A reader goes once from front to back: its end and its error both
 * stick.
 */
#include "driver/door_notification.h"

#include <algorithm>

#include "platform/door_file.h"
#include "platform/dos_files.h"

namespace driver {
namespace {

constexpr std::uint8_t kCr = 13;
constexpr std::uint8_t kLf = 10;
constexpr std::uint8_t kEndOfFile = 26;

}  // namespace

bool NotificationLineReader::Fill() {
  if (ended_) return false;
  std::size_t got = 0;
  error_ = source_(buf_, sizeof buf_, &got);
  // pos_ and len_ stay equal here, so a later Peek comes back to this function and gets false
  // without asking the source again.
  if (error_ != 0 || got == 0) {
    ended_ = true;
    return false;
  }
  pos_ = 0;
  len_ = got;
  return true;
}

bool NotificationLineReader::Peek(std::uint8_t* c) {
  if (pos_ == len_ && !Fill()) return false;
  *c = static_cast<std::uint8_t>(buf_[pos_]);
  if (*c == kEndOfFile) {
    ended_ = true;
    pos_ = len_ = 0;
    return false;
  }
  return true;
}

bool NotificationLineReader::Next(std::uint8_t* c) {
  if (!Peek(c)) return false;
  ++pos_;
  return true;
}

ResultCode NotificationLineReader::ReadLine(Text* line) {
  line->clear();
  std::uint8_t c = 0;
  while (Next(&c)) {
    if (c == kLf) break;
    if (c == kCr) {
      std::uint8_t after = 0;
      // Peek may refill the buffer, so a CR that ends one block still pairs with the LF that
      // starts the next. Any other byte stays for the following line.
      if (Peek(&after) && after == kLf) ++pos_;
      break;
    }
    line->push_back(c);  // bytes past 255 are dropped by the Text
  }
  // After an error the line may hold the bytes read before it, so the code has to be looked at
  // first. A last line without a line end returns 0 like the others.
  return error_;
}

Text RecipientOfLine(const Text& line1) {
  Text name = line1.substr(6);
  if (!name.empty() && name.back() == '.') {
    // "Jane Doe!." has 10 characters and is cut to 8, "Jane Doe"; a lone "." becomes empty.
    name.Truncate(name.size() >= 2 ? name.size() - 2 : 0);
  }
  return name;
}

namespace {

/// Lines 1 to 5 of an open notification; closes it. *tooLong when they
/// were not all there within kMaxNotificationBytes.
ResultCode ReadOpenNotification(platform::DosFile& file, DoorNotification* out, bool* tooLong) {
  // Past the limit the source says "end": asked for more there, the reader
  // had not found the lines it needs.
  std::size_t consumed = 0;
  bool pastLimit = false;
  NotificationLineReader reader([&](char* buf, std::size_t cap, std::size_t* got) {
    *got = 0;
    if (consumed >= kMaxNotificationBytes) {
      pastLimit = true;
      return ResultCode{0};
    }
    // The smaller of the two sizes keeps consumed from passing the limit: with 65000 bytes read,
    // at most 536 more are asked for.
    const ResultCode rc = file.ReadSome(buf, std::min(cap, kMaxNotificationBytes - consumed), got);
    consumed += *got;
    return rc;  // the reader asks again for more
  });
  Text lines[5];
  for (Text& line : lines) {
    if (ResultCode rc = reader.ReadLine(&line); rc != 0) return rc;
  }
  out->recipient = RecipientOfLine(lines[0]);
  out->personalText = lines[4];
  *tooLong = pastLimit;
  return file.Close();
}

}  // namespace

ResultCode ReadFoundNotification(const platform::DirSearch& found, DoorNotification* out,
                                 NotificationRead* how, platform::FileStat* identity) {
  return ReadNotificationIn(found.EntryDir(), found.EntryName(), out, how, identity);
}

ResultCode ReadNotificationIn(int dir, const std::string& name, DoorNotification* out, NotificationRead* how,
                              platform::FileStat* identity) {
  platform::DosFile file;
  platform::DoorFileState state = platform::DoorFileState::kNotRegular;
  if (ResultCode rc = platform::OpenDoorFile(dir, name, &file, identity, &state); rc != 0)
    return rc;
  // These outcomes return 0 and leave *out untouched, so a caller must test *how as well as the
  // code.
  switch (state) {
    case platform::DoorFileState::kLink: *how = NotificationRead::kLink; return 0;
    case platform::DoorFileState::kNotRegular: *how = NotificationRead::kNotRegular; return 0;
    case platform::DoorFileState::kBeingWritten: *how = NotificationRead::kBeingWritten; return 0;
    case platform::DoorFileState::kReadable: break;
  }
  bool tooLong = false;
  const ResultCode rc = ReadOpenNotification(file, out, &tooLong);
  *how = tooLong ? NotificationRead::kTooLong : NotificationRead::kRead;
  return rc;
}

}  // namespace driver
