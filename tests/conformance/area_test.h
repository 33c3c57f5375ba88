#pragma once
// What the conformance tests share: a fresh empty area of the type under
// test, opened through the layer, and the messages they post and compare.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "area_type.h"
#include "common/temp_dir.h"
#include "msgbase/message_base.h"
#include "msgbase/open_area.h"

namespace conformance {

namespace fs = std::filesystem;
using msgbase::Message;
using msgbase::MessageBase;

/// A fresh empty area of `type` in a temp directory of its own, which goes
/// with it.
struct ScratchArea {
  explicit ScratchArea(const AreaType& type, const fs::path& base = fs::temp_directory_path())
      : root(base), where(type.makeEmpty(root.path())) {}
  test_common::TempDir root;
  msgbase::AreaSpec where;  // how the layer opens it
};

/// Where tests that make many areas put them: a memory file system where
/// there is one, as their syncs need not wait for a disk.
inline fs::path MemoryBase() {
  std::error_code ec;
  return fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
}

/// The area opened through the layer; null (and a failure) when it does not open.
std::unique_ptr<MessageBase> OpenArea(const msgbase::AreaSpec& where);

/// A message with every header field set: `subject` tells it from others.
Message SampleMessage(const std::string& subject, std::vector<std::string> body = {"Hello.", "Bye."});

/// The width the tests read text at.
inline constexpr std::uint16_t kWidth = 79;

/// The text read, its wrapped pieces joined again into the lines written.
std::vector<std::string> JoinedLines(const Message& read);

/// Checks that `read` (at kWidth) is `posted` as `type` keeps it: every
/// header field, and the body lines after any control lines (byte 1 lead)
/// the format puts before them.
void ExpectReadsAs(const AreaType& type, const Message& read, const Message& posted);

/// Every field of a message read, its fingerprint too, one a line: two
/// reads of an unchanged message describe it alike.
std::string Described(const Message& read);

/// Message n, read at kWidth; a failure when it cannot be read.
Message ReadOrFail(MessageBase& base, std::int32_t n);

/// The numbers in the area; a failure when they cannot be read.
std::vector<std::int32_t> NumbersOf(MessageBase& base);

/// The test fixture: a fresh area of the type under test.
class AreaTest : public ::testing::TestWithParam<AreaType> {
 protected:
  const AreaType& type() const { return GetParam(); }
  /// Another MessageBase on the area, as another writer opens it.
  std::unique_ptr<MessageBase> Open() const { return OpenArea(area_.where); }
  const msgbase::AreaSpec& where() const { return area_.where; }

  ScratchArea area_{GetParam()};
};

/// How a failure names the area type.
inline void PrintTo(const AreaType& type, std::ostream* os) { *os << type.name; }

/// A test name's suffix: the area type's name.
inline std::string AreaTypeName(const ::testing::TestParamInfo<AreaType>& info) { return info.param.name; }

}  // namespace conformance

namespace msgbase {

/// How a failure names what recovery found.
inline void PrintTo(Found::State state, std::ostream* os) {
  *os << (state == Found::State::kWhole  ? "whole"
          : state == Found::State::kTorn ? "torn"
          : state == Found::State::kBlank ? "blank"
                                          : "absent");
}

}  // namespace msgbase
