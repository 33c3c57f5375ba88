#pragma once
// The first step of a run: finishing what a run before it left half done.
// For each record of the delivery journal whose message is in the e-mail
// directory, whole (its inode, size and bytes as recorded), the message is
// made durable and the notification, when it is still the very file that
// was read, erased; a record whose message is not there leaves its
// notification to be delivered by this run. Either way every notification
// ends up delivered once.

#include "driver/delivery_journal.h"
#include "storedmsg/area_directory.h"
#include "support/result_code.h"

namespace driver {

/// Recovers from the journal of the door directory `doorDir` into `area`
/// (which may not be open: the e-mail directory is missing and holds
/// nothing). 0, the journal empty afterwards; else the DOS code, the
/// journal kept for the next run.
ResultCode RecoverDeliveries(int doorDir, DeliveryJournal& journal, storedmsg::AreaDirectory& area);

}  // namespace driver
