#pragma once
// One stored-message area for the length of a command. The process works
// inside DIR and hands the library an empty area path, so a DIR of any
// length escapes the library's 110-character cut of area paths.

#include <string>

#include "storedmsg/stored_msg_area_factory.h"

namespace tools {

class AreaSession {
 public:
  AreaSession() = default;
  AreaSession(const AreaSession&) = delete;
  AreaSession& operator=(const AreaSession&) = delete;
  ~AreaSession();

  /// Enters dir and creates the area object; false with a one-line *error.
  bool Open(const std::string& dir, std::string* error);
  msgarea::MessageArea& Area() { return *area_; }

 private:
  msgarea::AreaPtr area_;
};

}  // namespace tools
