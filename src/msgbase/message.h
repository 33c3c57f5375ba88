#pragma once
// A message as a typed value, whatever the format that stores it: what a
// reader gets from MessageBase::Read, and what a writer gives to Post and
// Batch::Stage.

#include <cstdint>
#include <string>
#include <vector>

#include "support/net_address.h"
#include "support/text.h"

namespace msgbase {

using support::NetAddress;
using support::Text;

/// Attribute bits, in the order and with the values of the FidoNet
/// stored-message attribute word; a format with other flags maps them.
enum Attribute : std::uint32_t {
  kPrivate = 0x0001,
  kCrash = 0x0002,
  kReceived = 0x0004,
  kSent = 0x0008,
  kFileAttached = 0x0010,
  kInTransit = 0x0020,
  kOrphan = 0x0040,
  kKillSent = 0x0080,
  kLocal = 0x0100,
  kHold = 0x0200,
  kFileRequest = 0x0800,
  kReceiptRequest = 0x1000,
  kIsReceipt = 0x2000,
  kAuditRequest = 0x4000,
  kUpdateRequest = 0x8000,
};

/// How a reader knows again the message it read: defined by the format
/// (for *.MSG the file's identity), compared whole, never looked into.
struct Fingerprint {
  std::string bytes;
  bool operator==(const Fingerprint&) const = default;
};

/// One line of the text as a reader shows it at a width.
struct TextLine {
  Text text;
  /// The line was cut at the width: the next line continues it.
  bool wrapped = false;
};

struct Message {
  std::int32_t number = 0;
  Text from;
  Text to;
  Text subject;
  /// "MM-DD-YY" and "HH:MM". Composing may give "HH:MM:SS": a format that
  /// stores seconds keeps them, but reads back "HH:MM".
  Text dateText;
  Text timeText;
  /// The stored date could be read as a date and time (else dateText and
  /// timeText hold the format's stand-ins).
  bool dateReadable = true;
  NetAddress orig;
  NetAddress dest;
  /// Composing: whether orig and dest are to be stored (else the format's
  /// defaults).
  bool hasOrig = false;
  bool hasDest = false;
  std::uint32_t attributes = 0;  // Attribute bits
  std::uint16_t cost = 0;
  std::int32_t replyTo = 0;
  std::int32_t nextReply = 0;
  /// The body, one entry per line, in the code page of the messages
  /// (CP437); a line may be longer than a Text. Composing: the lines
  /// written. Reading: left empty; see `lines`.
  std::vector<std::string> body;
  /// Reading with a width: the text, control lines included, as a reader
  /// shows it at that width.
  std::vector<TextLine> lines;
  /// Reading: the format keeps the message from being changed or erased
  /// (a read-only file).
  bool readOnly = false;
  /// Reading: the area keeps its own data in this message (a tosser's
  /// high-water mark in message 1 of a stored-message area): it is listed
  /// like any other, and maintenance never erases it.
  bool reserved = false;
  /// Reading: what compare-first changes are given back.
  Fingerprint fingerprint;

  bool Has(Attribute a) const { return (attributes & a) != 0; }
};

/// Which user's last-read pointer: the board's user record number, and
/// the name for formats that key their pointers by name.
struct UserKey {
  std::int32_t record = 0;
  Text name;
};

}  // namespace msgbase
