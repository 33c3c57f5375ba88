#include "driver/run_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "driver/presentation.h"
#include "driver/program_info.h"
#include "platform/context.h"
#include "platform/open_mode.h"
#include "support/string_utils.h"

namespace driver {
namespace {

const std::string kSpacer = " ";

std::string TitleWith(std::string_view what) {
  return std::string(kProductTitle) + " - Version " + std::string(kVersionText) + " - " +
         std::string(what);
}

constexpr unsigned kNewFilePerm = 0666;  // narrowed by the umask, as any new file

/// Errors by which a file system says it has no unnamed files (O_TMPFILE),
/// no hard links, or no rename that keeps an existing name.
bool Unsupported(int err) {
  return err == EOPNOTSUPP || err == ENOTSUP || err == EISDIR || err == EINVAL || err == ENOSYS ||
         err == EPERM || err == EXDEV;
}

/// Writes `bytes` to a new file and closes it; the errno, or 0.
int WriteAndClose(int fd, const std::string& bytes) {
  int err = 0;
  if (platform::WriteAllTo(fd, bytes.data(), bytes.size(), &err) != 0 && err == 0) err = ENOSPC;
  const int closed = platform::Files().Close(fd);
  return err != 0 ? err : closed;
}

/// Makes the file `host` (a path to create, not there yet) holding `bytes`
/// whole, in one step where the file system allows: the name appears
/// with its bytes, so that a run starting at that moment finds no file or
/// the whole one. 0; EEXIST when the name was taken meanwhile (by another
/// run: its file is left as it is); else the errno.
int CreateWhole(const std::string& host, const std::string& bytes) {
  const std::size_t slash = host.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : host.substr(0, slash);
  platform::FileSystem& files = platform::Files();
  // An unnamed file, linked to its name once written.
  int fd = -1;
  int err = files.Open(platform::kCurrentDirectory, dir, O_TMPFILE | O_WRONLY, kNewFilePerm, &fd);
  if (err == 0) {
    int written = 0;
    if (platform::WriteAllTo(fd, bytes.data(), bytes.size(), &written) != 0) {
      (void)files.Close(fd);  // unnamed: nothing is left of it
      return written != 0 ? written : ENOSPC;
    }
    err = files.LinkOpen(fd, platform::kCurrentDirectory, host);
    (void)files.Close(fd);  // linked or not, its bytes are written: the close loses nothing
    if (!Unsupported(err)) return err;
  } else if (!Unsupported(err)) {
    return err;
  }
  // A hidden temp name beside it, linked or renamed (without replacing)
  // to its name.
  const std::string temp = (slash == std::string::npos ? "" : host.substr(0, slash + 1)) + ".wordpost-log-" +
                           std::to_string(::getpid()) + ".tmp";
  const int tempFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
  err = files.Open(platform::kCurrentDirectory, temp, tempFlags, kNewFilePerm, &fd);
  if (err == EEXIST) {
    // A dead run's that had this process's number: nobody's now.
    (void)files.Unlink(platform::kCurrentDirectory, temp);
    err = files.Open(platform::kCurrentDirectory, temp, tempFlags, kNewFilePerm, &fd);
  }
  if (err == EEXIST) return EBUSY;  // not the log's name: that one may be free
  if (err == 0) {
    err = WriteAndClose(fd, bytes);
    if (err == 0) {
      err = files.Link(platform::kCurrentDirectory, temp, host);
      if (Unsupported(err)) {
        err = files.RenameNoReplace(platform::kCurrentDirectory, temp, host);
        if (err == 0) return 0;
      }
    }
    (void)files.Unlink(platform::kCurrentDirectory, temp);  // its bytes are under the name, or nowhere wanted
    if (!Unsupported(err)) return err;
  }
  // A file system with none of these: an exclusive create, then the bytes
  // (a run starting between the two writes its lines first).
  err = files.Open(platform::kCurrentDirectory, host, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, kNewFilePerm, &fd);
  return err != 0 ? err : WriteAndClose(fd, bytes);
}

}  // namespace

Text TwoDigits(std::uint16_t n) {
  Text text = support::LongToText(n);
  return text.size() == 1 ? Text("0") + text : text;
}

Text LogStamp(const platform::LocalTime& t) {
  auto two = [](int v) { return TwoDigits(static_cast<std::uint16_t>(v)); };
  return two(t.month) + "/" + two(t.day) + "/" + support::LongToText(t.year) + " - " +
         two(t.hour) + ":" + two(t.minute) + ":" + two(t.second) + " - ";
}

bool RunLog::CanOpenFile() {
  platform::DosFile probe;
  if (probe.OpenExisting(fileName_, platform::DefaultOpenMode()) != 0) return false;
  (void)probe.Close();  // only opened, to see that it can be: its close loses nothing
  return true;
}

ResultCode RunLog::CreateRunLog(Console& console) {
  StatusLine(console, "Creating Log File");
  if (console.Error() != 0) return console.Error();
  // Only a log that is not there is created: one that exists but failed to
  // open (read-only, or a passing fault) is never emptied. Opening it again
  // tells why it failed, or finds it usable after all. A new log appears
  // with its header: runs started at once find no log or one that begins
  // with it, whichever of them creates it.
  std::string host;
  int resolveErr = 0;
  if (ResultCode rc = platform::ResolveForCreateIn(platform::kCurrentDirectory, fileName_, &host, &resolveErr);
      rc != 0)
    return rc;
  std::string header{kBullet, kBullet, kBullet, ' '};
  header += TitleWith("Log File");
  const int err = CreateWhole(host, kSpacer + "\r\n" + header + "\r\n");
  if (err == EEXIST) {
    ResultCode rc = file_.OpenExisting(fileName_, platform::DefaultOpenMode());
    return rc != 0 ? rc : Close();
  }
  if (err == ENOENT) return support::kPathNotFound;  // a directory on the way is missing
  return err != 0 ? platform::DosErrorFromErrno(err, true) : 0;
}

ResultCode RunLog::OpenRunLog(Console& console) {
  StatusLine(console, "Opening Log File");
  if (console.Error() != 0) return console.Error();
  if (ResultCode rc = file_.OpenExisting(fileName_, platform::DefaultOpenMode()); rc != 0) {
    return rc;
  }
  if (ResultCode rc = WriteRaw(kSpacer); rc != 0) return rc;
  return WriteLogLine(Text(TitleWith("Started!")));
}

ResultCode RunLog::WriteLogLine(const Text& text) {
  return WriteRaw(LogStamp(platform::TheClock().Now()).str() + text.str());
}

ResultCode RunLog::WriteFileTextLine(const Text& text) {
  std::string line = text.str();
  for (char& c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) c = '?';
  }
  return WriteRaw(LogStamp(platform::TheClock().Now()).str() + line);
}

ResultCode RunLog::LogFinished() {
  if (ResultCode rc = WriteLogLine(Text(TitleWith("Finished!"))); rc != 0) return rc;
  return Close();
}

ResultCode RunLog::LogHalted(const Text& reason) {
  if (ResultCode rc = WriteLogLine(reason); rc != 0) return rc;
  if (ResultCode rc = WriteLogLine(Text(TitleWith("Halted!"))); rc != 0) return rc;
  return Close();
}

ResultCode RunLog::WriteRaw(const std::string& line) {
  // One write per line to a file opened for appending: runs that share the
  // log leave all their lines, none torn or written over.
  const std::string whole = line + "\r\n";
  return file_.Write(whole.data(), whole.size());
}

ResultCode RunLog::Close() { return file_.Close(); }

}  // namespace driver
