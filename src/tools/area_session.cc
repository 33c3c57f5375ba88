#include "tools/area_session.h"

#include <filesystem>
#include <system_error>

#include "platform/dos_files.h"

namespace tools {

AreaSession::~AreaSession() {
  if (area_) area_->CloseArea();
}

bool AreaSession::Open(const std::string& dir, std::string* error) {
  std::error_code ec;
  if (dir.empty()) {
    *error = "the area directory is empty";
    return false;
  }
  std::filesystem::current_path(dir, ec);
  if (ec) {
    const auto code = ec == std::errc::no_such_file_or_directory
                          ? support::kPathNotFound
                          : platform::DosErrorFromErrno(ec.value());
    *error = "cannot open area directory " + dir + ": " + ec.message() + " (result code " +
             std::to_string(code) + ")";
    return false;
  }
  area_ = msgarea::MakeStoredMsgArea();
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
