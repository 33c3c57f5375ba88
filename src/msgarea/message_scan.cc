/*
 * Finds an area's highest message number from its file names, either by a directory search or from
 * the platform's view, with the same pattern, name parser and limits for both.
 */
#include "msgarea/message_scan.h"

#include "msgarea/msg_header.h"
#include "platform/area_view.h"
#include "support/string_utils.h"

namespace msgarea {

std::string MessagePattern(const support::Text& areaPath) {
  return std::string(areaPath.view()) + "*.MSG";
}

std::optional<std::int32_t> MessageNumberOfName(std::string_view name) {
  std::string_view base = name.substr(0, name.find('.'));
  // A text holds 255 characters; a longer base cut there could pass as a number.
  if (base.size() > support::Text::kMaxLength) return std::nullopt;
  return support::TextToLongChecked(support::Text(base), false);
}

std::int32_t ScanHighestMessageNumber(const support::Text& areaPath,
                                      support::ResultCode* failure) {
  // The floor is 1, so an empty area and one holding only 1.msg give the same result.
  std::int32_t highest = 1;
  platform::DirSearch search;
  support::ResultCode rc = search.FindFirst(MessagePattern(areaPath), kMessageSearchMask);
  for (; rc == 0; rc = search.FindNext()) {
    auto n = MessageNumberOfName(search.Current().name);
    // Numbers past the writable limit are skipped: 12.msg and 70000.msg together give 12.
    if (n && *n > highest && *n <= kHighestWritableNumber) highest = *n;
  }
  // Running out of files is the normal end; on other errors the highest number found so far is
  // still returned.
  if (failure)
    *failure = rc == support::kNoMoreFiles || rc == support::kPathNotFound ? support::kOk : rc;
  return highest;
}

// An empty result means the view gave no answer, not that the area is empty, which yields 1.
std::optional<std::int32_t> ViewedHighestMessageNumber(const support::Text& areaPath) {
  std::optional<std::int32_t> n;
  if (!platform::ViewHighestNumberInSearch(MessagePattern(areaPath), MessageNumberOfName,
                                           kHighestWritableNumber, &n))
    return std::nullopt;
  return n && *n > 1 ? *n : 1;
}

}  // namespace msgarea
