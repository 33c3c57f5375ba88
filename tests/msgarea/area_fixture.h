#pragma once
// Helpers of the msgarea suite: the shared temp dir, file and area helpers,
// and raw message bytes for readers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "msgarea/message_area.h"
#include "storedmsg/stored_msg_area_factory.h"
#include "common/area_ptr.h"
#include "common/file_util.h"
#include "common/fixed_clock.h"
#include "common/temp_dir.h"

namespace msgarea_test {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

using ScratchDir = test_common::TempDir;
using test_common::ReadFile;
using test_common::WriteFile;
using test_common::FixedClock;

inline void WriteFile(const fs::path& p, const std::string& text) {
  test_common::WriteFile(p, std::string_view(text));
}

/// Names of the directory's entries, sorted.
inline std::vector<std::string> Entries(const fs::path& dir) { return test_common::ListDir(dir); }

using test_common::AreaPtr;
using test_common::OpenArea;

/// A stored message built byte by byte, for the reading side.
struct RawMessage {
  Bytes bytes = Bytes(190, 0);
  RawMessage& Field(std::size_t at, const std::string& s) {
    std::copy(s.begin(), s.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    return *this;
  }
  RawMessage& Word(std::size_t at, std::uint16_t v) {
    bytes[at] = static_cast<std::uint8_t>(v & 0xFF);
    bytes[at + 1] = static_cast<std::uint8_t>(v >> 8);
    return *this;
  }
  RawMessage& Text(const std::string& s) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    return *this;
  }
  /// The bytes with the terminating 0.
  Bytes Terminated() const {
    Bytes b = bytes;
    b.push_back(0);
    return b;
  }
};

}  // namespace msgarea_test
