#include "tools/area_session.h"

#include "platform/working_directory.h"

namespace tools {

AreaSession::~AreaSession() {
  if (area_) area_->CloseArea();
}

bool AreaSession::Open(const std::string& dir, std::string* error) {
  if (dir.empty()) {
    *error = "the area directory is empty";
    return false;
  }
  std::string reason;
  if (auto code = platform::EnterHostDirectory(dir, &reason); code != 0) {
    *error = "cannot open area directory " + dir + ": " + reason + " (result code " +
             std::to_string(code) + ")";
    return false;
  }
  area_ = storedmsg::MakeStoredMsgArea();
  if (!area_) {
    *error = "out of memory for the area object";
    return false;
  }
  area_->SetAreaPath("");
  if (auto rc = area_->OpenArea(); rc != 0) {
    *error = "cannot open the area (result code " + std::to_string(rc) + ")";
    return false;
  }
  return true;
}

}  // namespace tools
