#pragma once
// The turn notice: one private message to the player whose turn it is,
// from the door, as a typed message any area format can store.

#include "msgbase/area_spec.h"
#include "msgbase/message.h"
#include "support/text.h"

namespace driver {

using support::Text;

/// The e-mail area the notices go to: the area string the e-mail
/// directory parameter makes, the type letter "F" (stored messages) and
/// the path, 128 characters at most.
msgbase::AreaSpec NoticeArea(const Text& emailDir);

/// The notice to `recipient`, its first text line `personalText`, dated now.
msgbase::Message TurnNotice(const Text& recipient, const Text& personalText);

}  // namespace driver
