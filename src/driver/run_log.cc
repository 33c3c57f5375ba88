#include "driver/run_log.h"

#include "driver/presentation.h"
#include "driver/program_info.h"
#include "platform/open_mode.h"
#include "support/string_utils.h"

namespace driver {
namespace {

const std::string kSpacer = " ";

std::string TitleWith(std::string_view what) {
  return std::string(kProductTitle) + " - Version " + std::string(kVersionText) + " - " +
         std::string(what);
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
  // tells why it failed, or finds it usable after all.
  ResultCode rc = file_.CreateNew(fileName_);
  if (rc == support::kFileExists) {
    rc = file_.OpenExisting(fileName_, platform::DefaultOpenMode());
    return rc != 0 ? rc : Close();
  }
  if (rc != 0) return rc;
  std::string header{kBullet, kBullet, kBullet, ' '};
  header += TitleWith("Log File");
  if (ResultCode rc = WriteRaw(kSpacer); rc != 0) return rc;
  if (ResultCode rc = WriteRaw(header); rc != 0) return rc;
  return Close();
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
