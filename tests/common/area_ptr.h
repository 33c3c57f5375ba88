#pragma once
// An area object released (with its store) on scope exit: the library's
// owner, and one already pointed at a test directory.

#include <string>

#include "msgarea/area_ptr.h"

namespace test_common {

using msgarea::AreaDeleter;
using msgarea::AreaPtr;

/// A new area object on `dir` (SetAreaPath with the host path).
inline AreaPtr OpenArea(const std::string& dir) {
  AreaPtr area = msgarea::MakeStoredMsgArea();
  if (area) area->SetAreaPath(support::Text(dir));
  return area;
}

}  // namespace test_common
