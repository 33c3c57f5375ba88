#pragma once
// Whole-file helpers for fixtures: write bytes or text, read them back.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace test_common {

using Bytes = std::vector<std::uint8_t>;

inline void WriteFile(const std::filesystem::path& p, std::string_view content) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

inline void AppendFile(const std::filesystem::path& p, std::string_view content) {
  std::ofstream(p, std::ios::binary | std::ios::app).write(content.data(), static_cast<std::streamsize>(content.size()));
}

inline void WriteFile(const std::filesystem::path& p, const Bytes& content) {
  WriteFile(p, std::string_view(reinterpret_cast<const char*>(content.data()), content.size()));
}

/// The whole file as bytes; empty when it cannot be read.
inline Bytes ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string ReadFileText(const std::filesystem::path& p) {
  const Bytes b = ReadFile(p);
  return std::string(b.begin(), b.end());
}

/// Names of the entries of a directory, sorted.
inline std::vector<std::string> ListDir(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace test_common
