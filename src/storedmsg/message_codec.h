#pragma once
// A typed message (msgbase::Message) into a stored message and back, through
// the area object's own operations, so that what the layer writes is byte
// for byte what the operations compose, and what it reads is what they read.

#include <cstdint>

#include "msgbase/message.h"
#include "storedmsg/stored_msg_area.h"

namespace storedmsg {

/// Composes `m` in `area` as a new message: its names, subject, date and
/// time, cost, links, attributes, addresses (where given) and body lines.
void ComposeMessage(StoredMsgArea& area, const msgbase::Message& m);

/// The message `area` has loaded (ReadMessage) as a typed value; its text
/// as lines at `width` when width is not 0. Number, read-only flag and
/// fingerprint are the caller's.
msgbase::Message LoadedMessage(StoredMsgArea& area, std::uint16_t width);

}  // namespace storedmsg
