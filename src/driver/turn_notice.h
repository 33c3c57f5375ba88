#pragma once
// The turn notice: one private stored message to the player whose turn it
// is, written into the e-mail directory through a StoredMsgArea created for
// this one notice.

#include <cstdint>

#include "support/result_code.h"
#include "support/text.h"

namespace driver {

using support::ResultCode;
using support::Text;

/// The area object could not be created (DOS: not enough memory).
inline constexpr ResultCode kNoAreaObject = 8;

/// Writes the notice; 0 when it is on disk, else the first failing code
/// (of OpenArea or WriteMessage, or kNoAreaObject). On success
/// *number (when given) is the notice's message number.
ResultCode WriteTurnNotice(const Text& emailDir, const Text& recipient, const Text& personalText,
                           std::int32_t* number = nullptr);

/// Erases a notice written by this run again (its notification could not
/// be erased and stays for the next run, which would send it twice); true
/// when the message file is gone.
bool WithdrawTurnNotice(const Text& emailDir, std::int32_t number);

}  // namespace driver
