#pragma once
// One message area for the length of a command, opened from DIR as it
// stands (a host path of any length, held open: no change of directory).

#include <memory>
#include <string>

#include "msgbase/message_base.h"

namespace tools {

class AreaSession {
 public:
  /// Opens the area in DIR; false with a one-line *error naming the cause.
  bool Open(const std::string& dir, std::string* error);
  msgbase::MessageBase& Area() { return *area_; }

 private:
  std::unique_ptr<msgbase::MessageBase> area_;
};

}  // namespace tools
