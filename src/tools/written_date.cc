#include "tools/written_date.h"

#include <chrono>
#include <cstdint>

#include "tools/argument_values.h"

namespace tools {
namespace {

std::optional<std::int64_t> Minute(int year, int month, int day, int hour, int minute) {
  using namespace std::chrono;
  const year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                            std::chrono::day{static_cast<unsigned>(day)}};
  if (!date.ok()) return std::nullopt;  // 02-30, 04-31 and the like
  return (std::int64_t{sys_days(date).time_since_epoch().count()} * 24 + hour) * 60 + minute;
}

int TwoDigitsAt(std::string_view s, std::size_t at) { return (s[at] - '0') * 10 + (s[at + 1] - '0'); }

}  // namespace

std::optional<std::int64_t> WrittenMinute(const msgbase::Message& m) {
  // A stored date that cannot be read has stand-ins in its place.
  if (!m.dateReadable) return std::nullopt;
  const std::string_view date = m.dateText.view();
  const std::string_view time = m.timeText.view();
  if (!IsDateText(date) || !IsTimeText(time) || time.size() != 5) return std::nullopt;
  int year = TwoDigitsAt(date, 6);
  year += year <= 79 ? 2000 : 1900;
  return Minute(year, TwoDigitsAt(date, 0), TwoDigitsAt(date, 3), TwoDigitsAt(time, 0),
                TwoDigitsAt(time, 3));
}

std::int64_t MinuteOf(const platform::LocalTime& t) {
  // The clock tells a real day; should it not, no message is older than it.
  return Minute(t.year, t.month, t.day, t.hour, t.minute).value_or(INT64_MIN / 2);
}

}  // namespace tools
