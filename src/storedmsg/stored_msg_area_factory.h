#pragma once
#include "msgarea/area_ptr.h"
#include "storedmsg/stored_msg_area.h"

namespace storedmsg {

/// Creates a stored-message area object; null when its record cannot be
/// allocated (no exception escapes). The caller ends it with Release(true).
msgarea::MessageArea* NewStoredMsgArea();

/// NewStoredMsgArea, owned; null when its record cannot be allocated.
inline msgarea::AreaPtr MakeStoredMsgArea() { return msgarea::AreaPtr(NewStoredMsgArea()); }

/// The same with its type, for a caller of StoredMsgArea's own operations.
using StoredAreaPtr = std::unique_ptr<StoredMsgArea, msgarea::AreaDeleter>;
inline StoredAreaPtr MakeStoredArea() {
  return StoredAreaPtr(static_cast<StoredMsgArea*>(NewStoredMsgArea()));
}

}  // namespace storedmsg
