#pragma once
// A byte string of 0 to 255 characters in the DOS code page (CP437), passed by
// value. Every append cuts at 255, so no caller has to remember the limit.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace support {

class Text {
 public:
  static constexpr std::size_t kMaxLength = 255;
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  Text() = default;
  Text(std::string_view s) { Append(s); }  // NOLINT: implicit by design
  Text(const char* s) : Text(std::string_view(s)) {}  // NOLINT

  std::size_t size() const { return len_; }
  bool empty() const { return len_ == 0; }
  const char* data() const { return buf_; }
  std::string_view view() const { return {buf_, len_}; }
  std::string str() const { return std::string(view()); }

  /// Byte at a 0-based index; the caller keeps the index below size().
  std::uint8_t operator[](std::size_t i) const {
    return static_cast<std::uint8_t>(buf_[i]);
  }
  std::uint8_t back() const { return static_cast<std::uint8_t>(buf_[len_ - 1]); }

  /// Appends one byte; dropped when the text is full.
  void push_back(std::uint8_t c) {
    if (len_ < kMaxLength) buf_[len_++] = static_cast<char>(c);
  }
  void pop_back() {
    if (len_ > 0) --len_;
  }
  void clear() { len_ = 0; }
  /// Shortens to n characters; never lengthens.
  void Truncate(std::size_t n) {
    if (n < len_) len_ = static_cast<std::uint8_t>(n);
  }

  Text& Append(std::string_view s) {
    std::size_t room = kMaxLength - len_;
    std::size_t n = s.size() < room ? s.size() : room;
    std::memcpy(buf_ + len_, s.data(), n);
    len_ = static_cast<std::uint8_t>(len_ + n);
    return *this;
  }
  Text& operator+=(std::string_view s) { return Append(s); }
  Text& operator+=(const Text& t) { return Append(t.view()); }
  Text& operator+=(char c) {
    push_back(static_cast<std::uint8_t>(c));
    return *this;
  }

  /// Characters from a 0-based position, at most n of them; clamped to the text.
  Text substr(std::size_t pos, std::size_t n = npos) const {
    if (pos >= len_) return {};
    std::size_t avail = len_ - pos;
    return Text(std::string_view(buf_ + pos, n < avail ? n : avail));
  }
  /// The first n characters (all when the text is shorter).
  Text Left(std::size_t n) const { return substr(0, n); }

  friend bool operator==(const Text& a, const Text& b) { return a.view() == b.view(); }
  friend bool operator==(const Text& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const Text& a, const char* b) { return a.view() == std::string_view(b); }

 private:
  std::uint8_t len_ = 0;
  char buf_[kMaxLength];
};

inline Text operator+(Text a, const Text& b) { return a += b; }
inline Text operator+(Text a, std::string_view b) { return a += b; }
inline Text operator+(Text a, const char* b) { return a += std::string_view(b); }
inline Text operator+(Text a, char c) { return a += c; }

}  // namespace support
