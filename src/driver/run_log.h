#pragma once
// The append-only run log "WORDPOST.LOG" in the current directory: CR LF
// lines, each stamped line written through to the file when it is written,
// so a run that stops leaves every earlier line on disk.

#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "support/result_code.h"
#include "support/text.h"

namespace driver {

using platform::Console;
using support::ResultCode;
using support::Text;

/// The decimal text of n, with a leading "0" when it has one digit.
Text TwoDigits(std::uint16_t n);
/// "MM/DD/YYYY - HH:MM:SS - ".
Text LogStamp(const platform::LocalTime& t);

class RunLog {
 public:
  /// Binds the log to a file name; touches no file.
  explicit RunLog(std::string fileName) : fileName_(std::move(fileName)) { file_.AppendOnly(true); }

  /// Whether the file opens for reading and writing with the default
  /// file-open mode; a failure is no error.
  bool CanOpenFile();
  /// "Creating Log File"; creates the file with spacer and header, in one
  /// step (where the file system has unnamed files, links or a rename
  /// that keeps names): a run started meanwhile finds no log or one that
  /// begins with them. A file that exists already is left as it is (the
  /// open error is returned).
  ResultCode CreateRunLog(Console& console);
  /// "Opening Log File"; opens for appending, writes spacer and Started.
  ResultCode OpenRunLog(Console& console);
  ResultCode WriteLogLine(const Text& text);
  /// A stamped line that carries bytes from a file (a player's name): the
  /// log stays CP437, but each control byte (0-31, 127) is written as "?",
  /// so that a name with ESC, CR or LF in it can neither act on a terminal
  /// that shows the log nor break the log into lines.
  ResultCode WriteFileTextLine(const Text& text);
  /// The Finished line, then closes the log.
  ResultCode LogFinished();
  /// The reason and the Halted line, then closes the log.
  ResultCode LogHalted(const Text& reason);

 private:
  ResultCode WriteRaw(const std::string& line);
  ResultCode Close();

  std::string fileName_;
  platform::DosFile file_;
};

}  // namespace driver
