#pragma once
// The turn notice: one private stored message to the player whose turn it
// is, composed by a StoredMsgArea created for this one notice.

#include <cstdint>

#include "storedmsg/area_directory.h"
#include "storedmsg/staged_message.h"
#include "support/result_code.h"
#include "support/text.h"

namespace driver {

using support::ResultCode;
using support::Text;

/// The area object could not be created (DOS: not enough memory).
inline constexpr ResultCode kNoAreaObject = 8;

/// The DOS path of the directory the notices go to: the e-mail directory
/// parameter as an area spec ("F" and the path, 128 characters at most)
/// makes it.
Text NoticeAreaPath(const Text& emailDir);

/// Composes the notice with a StoredMsgArea and stages it in `area`
/// (AreaDirectory::Stage): written, not yet numbered. 0, else the first
/// failing code (kNoAreaObject, or of the staging).
ResultCode StageTurnNotice(storedmsg::AreaDirectory& area, const Text& recipient,
                           const Text& personalText, storedmsg::StagedMessage* staged);

}  // namespace driver
