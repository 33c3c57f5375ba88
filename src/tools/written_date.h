#pragma once
// A message's written date as a point in time purge can compare with the
// clock: minutes from 1 Jan 1970 on the face of the local clock (no time
// zone applied on either side, as the header stores none).

#include <cstdint>
#include <optional>

#include "msgbase/message.h"
#include "platform/clock.h"

namespace tools {

/// A message's written date and time as the library reads them (MM-DD-YY
/// and HH:MM, years 80-99 in the 1900s and 00-79 in the 2000s, as the
/// writer stamps them); nullopt when the stored date reads as no day of the
/// calendar or no time of day.
std::optional<std::int64_t> WrittenMinute(const msgbase::Message& m);

/// The same count for a reading of the clock.
std::int64_t MinuteOf(const platform::LocalTime& t);

}  // namespace tools
