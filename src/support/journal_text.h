#pragma once
// The text of every journal file. A tag line names the journal's kind and
// version; then come its records, one per line, each line carrying its own
// checksum, so that a line torn by a crash or altered since is known and
// dropped alone; and a journal that is taken only whole ends in a line
// that seals it, with the count of its records and a checksum over every
// byte before it:
//
//   KIND VERSION
//   RECORD CHECKSUM-OF-RECORD
//   ...
//   end COUNT CHECKSUM-OF-ALL-ABOVE      (sealed formats only)
//
// A checksum is support::Fnv1a as 16 lower-case hex digits (a guard
// against accidents, not against a forger: whoever reads a record still
// checks what it names). Text only; the files are in platform/journal_file.h.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result_code.h"

namespace support {

/// What a journal file is. A text with another tag (a journal of another
/// kind, or one an older version wrote) is none of this format.
struct JournalFormat {
  std::string_view kind;  // one word
  int version;            // 1 and up
  bool sealed;            // taken only whole: the tag, every record, the seal last
};

/// One record as its line, newline included. A record holds no line end.
std::string JournalLine(std::string_view record);
/// The record of one line given without its newline; false when the line
/// is no record line or its checksum does not hold.
bool JournalLineRecord(std::string_view line, std::string* record);

/// The whole text: the tag, a line per record, and the seal if the format has one.
std::string EncodeJournal(const JournalFormat& format, const std::vector<std::string>& records);

/// The same text made a record at a time and handed on in pieces of some
/// KiB as it grows, for a journal too large to hold in memory whole (a
/// pack's, of one line per message): the tag first, each record added,
/// the seal at Finish.
class JournalEncoder {
 public:
  /// `out` takes each piece; its first failure ends the writing.
  using Sink = std::function<ResultCode(std::string_view piece)>;
  JournalEncoder(const JournalFormat& format, Sink out);
  void Add(std::string_view record);
  /// The seal (sealed formats) and what is left: 0, or the sink's first failure.
  ResultCode Finish();

 private:
  void Put(std::string_view bytes);
  void Flush();

  JournalFormat format_;
  Sink out_;
  std::string pending_;
  std::uint64_t hash_;    // over every byte so far, for the seal
  std::size_t count_ = 0;  // records added
  ResultCode failed_ = kOk;
};

struct JournalContents {
  bool tagged = false;  // it opens with the format's tag line
  /// Tagged, every line ends in a newline and checks, and (sealed) the
  /// seal is the last line and holds for what stands before it.
  bool whole = false;
  /// Unsealed: the records of the lines that check, in order. Sealed:
  /// every record when whole, else none.
  std::vector<std::string> records;
};
JournalContents DecodeJournal(std::string_view text, const JournalFormat& format);

}  // namespace support
