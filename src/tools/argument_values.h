#pragma once
// Strict readers for the values given on the command line. Each gives
// nullopt for anything that is not exactly its form.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/net_address.h"

namespace tools {

/// Decimal digits, optionally after "-", within [min, max].
std::optional<std::int64_t> ParseInteger(std::string_view s, std::int64_t min, std::int64_t max);

/// zone:net/node or zone:net/node.point, each part 0-65535 in decimal.
std::optional<support::NetAddress> ParseNetAddress(std::string_view s);

/// MM-DD-YY with a month 01-12 and a day 01-31.
bool IsDateText(std::string_view s);

/// HH:MM or HH:MM:SS with hour 00-23, minute and second 00-59.
bool IsTimeText(std::string_view s);

}  // namespace tools
