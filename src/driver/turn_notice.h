#pragma once
// The turn notice: one private stored message to the player whose turn it
// is, written into the e-mail directory through a StoredMsgArea created for
// this one notice.

#include "support/result_code.h"
#include "support/text.h"

namespace driver {

using support::ResultCode;
using support::Text;

/// The area-type letter was not "F".
inline constexpr ResultCode kBadAreaType = 10;
/// The area object could not be created (DOS: not enough memory).
inline constexpr ResultCode kNoAreaObject = 8;

/// Writes the notice; 0 when it is on disk, else the first failing code
/// (of OpenArea or WriteMessage, or one of the two above).
ResultCode WriteTurnNotice(const Text& emailDir, const Text& recipient, const Text& personalText);

}  // namespace driver
