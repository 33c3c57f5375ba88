#pragma once
// An area object released (with its store) on scope exit.

#include <memory>
#include <string>

#include "msgarea/message_area.h"
#include "msgarea/stored_msg_area_factory.h"

namespace test_common {

struct AreaDeleter {
  void operator()(msgarea::MessageArea* a) const { a->Release(true); }
};
using AreaPtr = std::unique_ptr<msgarea::MessageArea, AreaDeleter>;

/// A new area object on `dir` (SetAreaPath with the host path).
inline AreaPtr OpenArea(const std::string& dir) {
  AreaPtr area(msgarea::NewStoredMsgArea());
  if (area) area->SetAreaPath(support::Text(dir));
  return area;
}

}  // namespace test_common
