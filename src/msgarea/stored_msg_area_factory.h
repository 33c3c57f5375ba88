#pragma once
#include "msgarea/message_area.h"

namespace msgarea {

/// Creates a stored-message area object; null when its record cannot be
/// allocated (no exception escapes). The caller ends it with Release(true).
MessageArea* NewStoredMsgArea();

}  // namespace msgarea
