#pragma once
// Owning an area object: it ends with Release(true) (record and object)
// whichever way its owner's scope is left.

#include <memory>

#include "msgarea/message_area.h"

namespace msgarea {

struct AreaDeleter {
  void operator()(MessageArea* area) const { area->Release(true); }
};
using AreaPtr = std::unique_ptr<MessageArea, AreaDeleter>;

}  // namespace msgarea
