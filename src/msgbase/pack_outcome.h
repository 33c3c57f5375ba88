#pragma once
// What a pack did, or would do: each message's old and new number and the
// counts, format-neutral (the tool prints it).

#include <cstdint>
#include <string>
#include <vector>

namespace msgbase {

struct PackMove {
  /// How the mapping shows the message: its number, or its name where it
  /// is not the one read under that number ("007.MSG", "5.msg" beside "5.MSG").
  std::string shownAs;
  std::int32_t oldNumber = 0;
  std::int32_t newNumber = 0;
  bool readOnly = false;
  /// It is the message read under its number (not another spelling of it).
  bool numberFile = true;
};

struct PackOutcome {
  bool pending = false;  // a dry run found an unfinished pack
  bool resumed = false;  // an unfinished pack was finished first
  /// Every message, in order: a dry run's, to show (a pack's own run
  /// keeps only what follows, one entry a message being much for a large
  /// area).
  std::vector<PackMove> moves;
  std::int32_t messages = 0;  // the messages it packed, or would
  std::int32_t highest = 0;   // the highest number after it
  /// The read-only messages that keep a number above the one they would
  /// get, holding the messages after them up (a full area stays full).
  std::vector<std::int32_t> heldUp;
  std::int32_t renumbered = 0;  // done; in a dry run, to be done
  std::int32_t headersRewritten = 0;
  std::int32_t pointersMoved = 0;
  /// Could not move: its new name was taken meanwhile.
  std::int32_t stayed = 0;
  /// Failed halfway: what it began stays recorded, and the next pack finishes it.
  bool unfinished = false;
  /// Found the record of an unfinished pack that cannot be trusted (the
  /// failure's step says why): nothing was changed.
  bool recordUntrusted = false;
};

}  // namespace msgbase
