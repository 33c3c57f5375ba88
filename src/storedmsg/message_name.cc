#include "storedmsg/message_name.h"

#include "platform/dos_files.h"
#include "support/string_utils.h"

namespace storedmsg {

std::optional<std::int32_t> MessageNumberOfName(std::string_view name) {
  if (name.empty() || name[0] == '.' || !platform::WildcardMatch(kMessagePattern, name)) return std::nullopt;
  std::string_view base = name.substr(0, name.find('.'));
  // A text holds 255 characters; a longer base cut there could pass as a number.
  if (base.size() > support::Text::kMaxLength) return std::nullopt;
  return support::TextToLongChecked(support::Text(base), false);
}

std::string MessageFileName(std::int32_t n) { return support::LongToText(n).str() + ".MSG"; }

std::string NewMessageName(std::int32_t n) { return support::LongToText(n).str() + ".msg"; }

}  // namespace storedmsg
