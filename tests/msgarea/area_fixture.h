#pragma once
// Small helpers of the msgarea suite: a real temp directory, whole-file
// bytes, a fixed clock and an area object that is released on scope exit.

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
#include "msgarea/stored_msg_area_factory.h"
#include "platform/clock.h"

namespace msgarea_test {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

/// A fresh directory under the system temp dir, removed with its contents.
class ScratchDir {
 public:
  ScratchDir() {
    static int serial = 0;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string leaf = std::string("msgarea-") + (info ? info->name() : "t") + "-" +
                       std::to_string(reinterpret_cast<std::uintptr_t>(this)) + "-" +
                       std::to_string(serial++);
    for (char& c : leaf)
      if (c == '/') c = '_';
    path_ = fs::temp_directory_path() / leaf;
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    // Read-only files and dirs made by a test must not keep the tree alive.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto& e : fs::recursive_directory_iterator(path_, ec))
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

inline Bytes ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const fs::path& p, const Bytes& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void WriteFile(const fs::path& p, const std::string& text) {
  WriteFile(p, Bytes(text.begin(), text.end()));
}

/// Names of the directory's entries, sorted.
inline std::vector<std::string> Entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct AreaDeleter {
  void operator()(msgarea::MessageArea* a) const { a->Release(true); }
};
using AreaPtr = std::unique_ptr<msgarea::MessageArea, AreaDeleter>;

/// A new area object on `dir` (SetAreaPath with the host path).
inline AreaPtr OpenArea(const std::string& dir) {
  AreaPtr area(msgarea::NewStoredMsgArea());
  if (area) area->SetAreaPath(support::Text(dir));
  return area;
}

/// A clock that always answers one moment; installed for the scope.
class FixedClock : public platform::Clock {
 public:
  explicit FixedClock(platform::LocalTime t) : time_(t) { previous_ = platform::InstallClock(this); }
  ~FixedClock() override { platform::InstallClock(previous_); }
  platform::LocalTime Now() override { return time_; }

 private:
  platform::LocalTime time_;
  platform::Clock* previous_ = nullptr;
};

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
