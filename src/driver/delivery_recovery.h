#pragma once
// The first step of a run: finishing what a run before it left half done.
// For each record of the delivery journal whose message is in the e-mail
// area, whole (as its format's token says), the message is made durable and
// the notification, when it is still the very file that was read, erased;
// a record whose message is not there leaves its notification to be
// delivered by this run. Either way every notification ends up delivered
// once.

#include "driver/delivery_journal.h"
#include "msgbase/message_base.h"
#include "support/status.h"

namespace driver {

/// Recovers from the journal of the door directory `doorDir` into `area`
/// (null when the e-mail area cannot be opened: it holds nothing of ours
/// then). Ok, the journal empty afterwards; else the failure, the journal
/// kept for the next run.
support::Status RecoverDeliveries(int doorDir, DeliveryJournal& journal, msgbase::MessageBase* area);

}  // namespace driver
