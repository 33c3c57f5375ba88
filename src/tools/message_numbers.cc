#include "tools/message_numbers.h"

#include <algorithm>
#include <string>

#include "storedmsg/area_directory.h"

namespace tools {

std::vector<std::int32_t> MessageNumbers() {
  std::vector<std::int32_t> numbers;
  storedmsg::AreaDirectory dir;
  if (dir.Open("") == support::kOk)
    (void)dir.ForEachMessage([&numbers](const std::string&, std::int32_t n) { numbers.push_back(n); });
  std::sort(numbers.begin(), numbers.end());
  // "7.MSG" and "007.MSG" are both message 7, and "5.MSG" and "5.msg" both 5.
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return numbers;
}

}  // namespace tools
