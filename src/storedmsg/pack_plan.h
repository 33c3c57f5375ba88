#pragma once
// What a pack of an area will do: each message file as it was found, in
// the area's order, and the number it is to get; and how reply links and
// last-read numbers follow the files.
//
// A pack's files are those that spell their number, "N.MSG" in any case
// (message_name.h), N 1 or more; those above 65535 are packed down like
// the rest. Whatever else is there is left alone: number 0, and names that
// only scan as a number ("007.MSG", "$A.msg", "7.old.msg"), which the
// library never reads as a message. The order is that of the old numbers;
// of the spellings of one number ("5.MSG" beside "5.msg") the number's own
// file comes first, the one the library reads as that message. The new
// numbers are 2, 3, ... in that order. Some files keep their names and
// numbers: every spelling of 1 (a tosser's high-water mark), a read-only
// message (it may not be changed), a symbolic link (the sysop's own
// arrangement) and the file a link in the area leads to (the link would
// dangle); the files after such a one are numbered on from it. A number
// that such a file spells is no other file's, nor is one whose name is
// taken by what is no planned message (a directory, a FIFO, a link to a
// directory or to nothing): the move could never be made. A number's own
// file never moves up past another spelling of its number that stays (it
// would stop being that message): it stays too. Every other file keeps
// its number or moves down, except where spellings that shared a number,
// or the numbers passed over, push the rest up.

#include <cstdint>
#include <string>
#include <vector>

#include "support/status.h"

namespace storedmsg {

class AreaDirectory;


/// One file of the plan, in 24 bytes (an area holds up to 65,535): its
/// name is its number and the case of the letters of ".MSG".
struct PackEntry {
  std::uint64_t inode = 0;      // how it is known again after a move
  std::int32_t oldNumber = 0;   // the number of its name
  /// Planned: the number it is to get. After the moves: the number it
  /// has (its old one where it could not move; 0 when it went away).
  std::int32_t newNumber = 0;
  std::uint16_t replyTo = 0;    // header words as found
  std::uint16_t nextReply = 0;
  bool hasHeader : 1 = false;   // long enough to hold the words
  bool numberFile : 1 = false;  // the file the library reads as oldNumber
  bool fixed : 1 = false;       // keeps its name and number
  bool readOnly : 1 = false;    // its bytes are never changed
  std::uint8_t capitals : 3 = 0;  // which of the letters of ".msg" are capitals

  bool Moves() const { return !fixed && newNumber != oldNumber; }
  /// The file's name as found.
  std::string Name() const;
  /// Sets the name (after oldNumber): false for one that does not spell
  /// oldNumber, "N.MSG" in any case (N without leading zeros).
  bool SetName(const std::string& name);
  /// Its name once the moves are done.
  std::string FinalName() const;
};

struct PackPlan {
  std::vector<PackEntry> entries;  // in the area's order
  /// The last-read file's bytes as found; absent when it was not there.
  bool lastReadFound = false;
  std::vector<std::uint8_t> lastRead;
};

/// Finds the message files of the open area `dir`, reads their headers and
/// numbers them anew around what is there, and reads its last-read file.
/// Ok; the failure of a scan, stat or read that broke off; 82 when they do
/// not fit below 65536.
support::Status PlanPack(storedmsg::AreaDirectory& dir, PackPlan* plan);

/// The numbers links and pointers get, from where the entries are
/// (newNumber): a table over all 65536 numbers.
class PackMaps {
 public:
  explicit PackMaps(const PackPlan& plan);
  /// What a reply link to message x becomes: the new number of x's own
  /// file, 0 when there was none or it went.
  std::int32_t Link(std::int32_t x) const { return x > 0 && x < 65536 ? link_[x] : 0; }
  /// What a last-read number (or a high-water mark) p becomes: the new
  /// number of the highest message at or below p, 0 when none is.
  std::int32_t Pointer(std::int32_t p) const { return p > 0 && p < 65536 ? pointer_[p] : 0; }
  /// The header words an entry is to hold: its reply link (for a
  /// spelling of 1, the high-water mark there, a pointer) and next-reply link.
  void WordsFor(const PackEntry& e, std::uint16_t* replyTo, std::uint16_t* nextReply) const;

 private:
  // New numbers are below 65536: 16 bits each.
  std::vector<std::uint16_t> link_;
  std::vector<std::uint16_t> pointer_;
};

/// What a pack of a plan changes.
struct PackChanges {
  std::int32_t renumbered = 0;
  std::int32_t headers = 0;   // headers whose links change
  std::int32_t pointers = 0;  // last-read numbers that change
  bool Any() const { return renumbered + headers + pointers > 0; }
};
PackChanges CountChanges(const PackPlan& plan);

}  // namespace storedmsg
