#pragma once
// Opening an area by its area string: the format its type letter names.

#include <memory>

#include "msgarea/area_ptr.h"
#include "msgbase/area_spec.h"
#include "msgbase/message_base.h"

namespace msgbase {

/// The message base of `spec`, its area held open while it lives. A
/// missing area opens (it reads as empty and takes no message); a type
/// letter of no format, or an area that cannot be opened, is a failure.
Result<std::unique_ptr<MessageBase>> OpenMessageBase(const AreaSpec& spec);

/// The area object (the 94 operations of MessageArea) of the format a DOS
/// area string names, its path set; null for a type of no format
/// or when it cannot be allocated.
msgarea::AreaPtr MakeMessageArea(const AreaSpec& spec);

}  // namespace msgbase
