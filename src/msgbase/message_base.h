#pragma once
// The message-base layer: one interface over every message-base format,
// and the only way wordpost and msgarea reach messages. An open
// MessageBase holds its area (a directory descriptor, the files of a base)
// until it goes; every operation that can fail says why (support::Status).
//
// Changes compare first: Erase and Rewrite are given the Fingerprint of
// the message as the caller read it and refuse (Status::changed()) when
// the message is another one now, so that a change never lands on a
// message that another writer replaced meanwhile.
//
// Grouped delivery goes through a Batch (batch.h).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "msgbase/area_spec.h"
#include "msgbase/batch.h"
#include "msgbase/message.h"
#include "msgbase/pack_outcome.h"
#include "support/status.h"

namespace msgbase {

using support::Result;
using support::Status;

/// Which area this is on the disk, for a journal: whatever path names it
/// later, the same area has the same identity (where the file system
/// keeps no inode numbers across a remount, FAT or FUSE, the path it is
/// opened by stands in for them).
struct AreaIdentity {
  char type = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const AreaIdentity&) const = default;
};

/// What Read fills in besides the header.
struct ReadOptions {
  /// The text as lines at this width (Message::lines); 0 reads no text.
  std::uint16_t width = 0;
};

/// Held while a pack or purge works on an area: one at a time per area.
class MaintenanceHold {
 public:
  virtual ~MaintenanceHold() = default;
};

class MessageBase {
 public:
  virtual ~MessageBase() = default;

  /// The type letter of the format ("F").
  virtual char Type() const = 0;
  /// 0s when the area is missing.
  virtual AreaIdentity Identity() = 0;
  /// Whether the area exists (a missing one reads as empty and takes no
  /// message).
  virtual bool Exists() const = 0;

  // Reading.

  /// The numbers of the messages, ascending, each once.
  virtual Result<std::vector<std::int32_t>> Numbers() = 0;
  /// The highest number a new message must be numbered above (1 when
  /// there is none above 1); a failure when the area could not be read
  /// whole, since a number guessed then could file a message below others.
  virtual Result<std::int32_t> Highest() = 0;
  /// How many messages there are.
  virtual Result<std::int32_t> Count() = 0;
  /// Message n; a failure with code kMessageMissing when there is none.
  virtual Result<Message> Read(std::int32_t n, const ReadOptions& options) = 0;
  /// The numbers of the messages to either name (without regard to case)
  /// that are not flagged received, ascending.
  virtual Result<std::vector<std::int32_t>> FindUnreceivedTo(const Text& name1,
                                                             const Text& name2) = 0;

  // Writing.

  /// Writes `m` as a new message numbered above the highest, durably;
  /// its number.
  virtual Result<std::int32_t> Post(const Message& m) = 0;
  /// Erases message n while it is the message read (`read`).
  virtual Status Erase(std::int32_t n, const Fingerprint& read) = 0;
  /// Replaces message m.number with `m` while it is the message read;
  /// a failure leaves the old one whole.
  virtual Status Rewrite(const Message& m, const Fingerprint& read) = 0;
  /// Sets the attribute bits of message n while it is the message read.
  virtual Status SetAttributes(std::int32_t n, std::uint32_t attributes, const Fingerprint& read) = 0;

  // Last-read pointers.

  virtual Result<std::int32_t> LastRead(const UserKey& user) = 0;
  virtual Status SetLastRead(const UserKey& user, std::int32_t number) = 0;

  // Maintenance.

  /// Takes the area's maintenance lock without waiting (Status::busy()
  /// while another pack or purge holds it).
  virtual Result<std::unique_ptr<MaintenanceHold>> HoldForMaintenance() = 0;
  /// Renumbers the messages 2, 3, ... with their links and the last-read
  /// pointers (pack_outcome.h); with `dryRun` plans only. On a failure
  /// the value tells what was done, and the next pack finishes it.
  virtual Result<PackOutcome> Pack(bool dryRun) = 0;

  // Grouped delivery and its recovery.

  /// A new batch into this area (the area outlives it).
  virtual std::unique_ptr<Batch> NewBatch() = 0;
  /// For each token a crashed run recorded, whether its message is here:
  /// whole, absent, or torn (known by its identity, without its bytes).
  /// Each message answers one token at most.
  virtual Result<std::vector<Found>> FindPublished(const std::vector<Token>& tokens) = 0;
  /// Makes the whole ones among `found` durable, bytes and names, so that
  /// what they stand for may be settled, and takes the blank ones out,
  /// durably (their message is then written again); absent and torn ones
  /// are left as they are.
  virtual Status SettleFound(const std::vector<Found>& found) = 0;
  /// Whether the whole message `found` is `m` as this format writes it,
  /// byte for byte but for the dates (when it was written and filed):
  /// how recovery knows a message is the very notice a notification
  /// yields, whatever a record says.
  virtual Result<bool> Holds(const Found& found, const Message& m) = 0;
};

}  // namespace msgbase
