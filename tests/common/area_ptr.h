#pragma once
// An area object released (with its store) on scope exit: the library's
// owner, and one already pointed at a test directory.

#include <string>

#include "storedmsg/stored_msg_area_factory.h"

namespace test_common {

using msgarea::AreaDeleter;
using msgarea::AreaPtr;

/// A new area object on `dir` (SetAreaPath with the host path).
inline AreaPtr OpenArea(const std::string& dir) {
  AreaPtr area = storedmsg::MakeStoredMsgArea();
  if (area) area->SetAreaPath(support::Text(dir));
  return area;
}

}  // namespace test_common
