// The area types every conformance test runs against.
//
// A new format joins with one entry in this table: its description, an
// AreaType (area_type.h) made by <Format>AreaType() in a file of its own,
// <format>_area_type.cc, as stored_messages_area_type.cc makes the *.MSG
// one, and declared in area_type.h beside it. Every test then runs
// against it too, as Conformance/<Suite>.<Test>/<its name>.

#include "area_type.h"

namespace conformance {

const std::vector<AreaType>& AreaTypes() {
  static const std::vector<AreaType> types = {
      StoredMessagesAreaType(),
  };
  return types;
}

}  // namespace conformance
