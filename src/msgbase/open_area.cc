/*
 * Picks the implementation for an area's type letter, as a MessageBase or as an area object; a new
 * format needs a case in both switches.
 */
#include "msgbase/open_area.h"

#include "storedmsg/stored_msg_area_factory.h"
#include "storedmsg/stored_msg_base.h"

namespace msgbase {

Result<std::unique_ptr<MessageBase>> OpenMessageBase(const AreaSpec& spec) {
  switch (spec.type) {
    case kStoredMessages: return storedmsg::StoredMsgBase::Open(spec);
    default:
      return Status(support::kPathNotFound, 0,
                    std::string("opening the area: no area type \"") + spec.type + "\"");
  }
}

msgarea::AreaPtr MakeMessageArea(const AreaSpec& spec) {
  switch (spec.type) {
    case kStoredMessages: {
      msgarea::AreaPtr area = storedmsg::MakeStoredMsgArea();
      // Allocation may have yielded null, which is passed on to the caller.
      if (area) area->SetAreaPath(Text(spec.path));
      return area;
    }
    default: return nullptr;
  }
}

}  // namespace msgbase
