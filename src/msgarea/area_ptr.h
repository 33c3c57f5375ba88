#pragma once
// Owning an area object: it ends with Release(true) (record and object)
// whichever way its owner's scope is left.

#include <memory>

#include "msgarea/message_area.h"
#include "msgarea/stored_msg_area.h"
#include "msgarea/stored_msg_area_factory.h"

namespace msgarea {

struct AreaDeleter {
  void operator()(MessageArea* area) const { area->Release(true); }
};
using AreaPtr = std::unique_ptr<MessageArea, AreaDeleter>;

/// NewStoredMsgArea, owned; null when its record cannot be allocated.
inline AreaPtr MakeStoredMsgArea() { return AreaPtr(NewStoredMsgArea()); }

/// The same with its type, for a caller of StoredMsgArea's own operations.
using StoredAreaPtr = std::unique_ptr<StoredMsgArea, AreaDeleter>;
inline StoredAreaPtr MakeStoredArea() {
  return StoredAreaPtr(static_cast<StoredMsgArea*>(NewStoredMsgArea()));
}

}  // namespace msgarea
