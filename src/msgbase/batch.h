#pragma once
// A batch: messages written into an area as a group and made durable
// together, for a caller that must know, after a crash at any moment,
// which of them went in (grouped delivery).
//
// Each message of a batch goes through these states, in this order:
//
//   Stage ──> staged ──Publish──> published ──MakeDurable──> durable
//                 │                   │                        │
//                 └─────Withdraw──────┴────────Withdraw────────┴──> withdrawn
//
// - staged: the bytes are written, under no number; a reader never sees
//   them; the Token is known (the caller journals it before publishing).
// - published: numbered above every message in the area; readers see it
//   whole or not at all. Not yet durable: a power cut may take it away.
// - durable: MakeDurable made every published message of the batch last,
//   bytes and names, in one step.
// - withdrawn: out of the area again (while it is still the message
//   published), or never in it.
// A message is withdrawn at most once; a withdrawn one is never published.
// Debug builds assert these.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "msgbase/message.h"
#include "support/status.h"

namespace msgbase {

/// How a message of a batch is known again after a crash, defined by the
/// format (for *.MSG the file's inode, size and a hash of its bytes): a
/// journal keeps its bytes as they are.
struct Token {
  std::string bytes;
  bool operator==(const Token&) const = default;
};

/// What recovery found of a token: absent; whole; torn (known by its
/// identity, with other bytes: changed in place, kept as it is); blank
/// (known by its identity, holding nothing but zeros, no more of them than
/// its bytes: what a power cut leaves of a name that lasted without its
/// data; no message, taken out by SettleFound).
struct Found {
  enum class State : unsigned char { kAbsent, kWhole, kTorn, kBlank };
  State state = State::kAbsent;
  std::int32_t number = 0;  // kWhole, kTorn, kBlank: the message's number
  std::string place;        // kWhole, kTorn, kBlank: where, as the format names it
};

class Batch {
 public:
  virtual ~Batch() = default;

  /// Writes `m` into the area under no number; its index in the batch.
  virtual support::Result<std::size_t> Stage(const Message& m) = 0;
  /// The token of a staged message.
  virtual const Token& TokenOf(std::size_t i) const = 0;
  /// Gives a staged message the first free number above the highest; the
  /// number. Nothing is synced.
  virtual support::Result<std::int32_t> Publish(std::size_t i) = 0;
  /// Makes every published message durable, bytes and names, in one step.
  virtual support::Status MakeDurable() = 0;
  /// Takes a published message out again (while it is the one published);
  /// ok also when it is gone already or was never published.
  virtual support::Status Withdraw(std::size_t i) = 0;
  /// Makes the withdrawals durable.
  virtual support::Status SyncWithdrawals() = 0;
  /// Whether message i is in the area now (published, not withdrawn).
  virtual bool Published(std::size_t i) const = 0;
  /// Its number once published.
  virtual std::int32_t NumberOf(std::size_t i) const = 0;
};

}  // namespace msgbase
