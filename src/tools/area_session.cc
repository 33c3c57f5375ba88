/*
 * Opens one message area by its directory and owns it, turning a failure into a one-line message.
 */
#include "tools/area_session.h"

#include "msgbase/open_area.h"

namespace tools {

bool AreaSession::Open(const std::string& dir, std::string* error) {
  if (dir.empty()) {
    *error = "the area directory is empty";
    return false;
  }
  support::Result<std::unique_ptr<msgbase::MessageBase>> opened = msgbase::OpenMessageBase(msgbase::HostArea(dir));
  if (!opened.ok()) {
    *error = "cannot open area directory " + dir + ": " + opened.status.Cause() + " (error " +
             std::to_string(opened.status.code()) + ")";
    return false;
  }
  // Replaced only on success. Area() dereferences this pointer, so an Open must have succeeded
  // first.
  area_ = std::move(opened.value);
  return true;
}

}  // namespace tools
