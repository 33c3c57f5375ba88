// The door notification reader over arbitrary bytes, handed over in chunks
// of varied sizes (so line ends and ^Z fall on every buffer boundary),
// against the line rules taken literally: CR LF, CR alone and LF alone end
// a line, byte 26 ends the file, a line keeps its first 255 bytes, lines
// past the end read as empty; and the recipient rule of line 1.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "driver/door_notification.h"
#include "fuzz_input.h"

namespace {

using support::Text;

std::vector<std::string> ReferenceLines(std::string_view bytes, std::size_t count) {
  std::size_t eof = bytes.find('\x1a');
  if (eof != std::string_view::npos) bytes = bytes.substr(0, eof);
  std::vector<std::string> lines;
  std::size_t i = 0;
  while (lines.size() < count) {
    std::string line;
    if (i >= bytes.size()) {
      lines.push_back(line);
      continue;
    }
    while (i < bytes.size() && bytes[i] != '\r' && bytes[i] != '\n') {
      if (line.size() < 255) line += bytes[i];
      ++i;
    }
    if (i < bytes.size() && bytes[i] == '\r') {
      ++i;
      if (i < bytes.size() && bytes[i] == '\n') ++i;
    } else if (i < bytes.size()) {
      ++i;  // LF alone
    }
    lines.push_back(line);
  }
  return lines;
}

std::string ReferenceRecipient(const std::string& line1) {
  std::string name = line1.size() > 6 ? line1.substr(6) : "";
  if (!name.empty() && name.back() == '.') name.resize(name.size() >= 2 ? name.size() - 2 : 0);
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  std::vector<std::size_t> chunks;
  for (int i = 0; i < 4; ++i) chunks.push_back(1 + in.Byte() * 37u);
  std::string_view bytes = in.Rest();

  std::size_t offset = 0, call = 0;
  driver::NotificationLineReader reader(
      [&](char* buf, std::size_t cap, std::size_t* got) -> support::ResultCode {
        std::size_t n = std::min({cap, chunks[call++ % chunks.size()], bytes.size() - offset});
        std::memcpy(buf, bytes.data() + offset, n);
        offset += n;
        *got = n;
        return 0;
      });

  const std::size_t kLines = 8;
  std::vector<std::string> want = ReferenceLines(bytes, kLines);
  for (std::size_t i = 0; i < kLines; ++i) {
    Text line;
    fuzz::Check(reader.ReadLine(&line) == 0, "ReadLine failed on a source without errors");
    fuzz::Check(line.view() == want[i], "a notification line differs from the line rules");
  }
  fuzz::Check(driver::RecipientOfLine(Text(want[0])).view() == ReferenceRecipient(want[0]),
              "the recipient differs from the rule of line 1");
  return 0;
}
