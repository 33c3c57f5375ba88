#pragma once
// A message written into an area directory but not yet given a number: the
// first half of a publish (AreaDirectory::Stage), so that a caller can
// write a group of messages, record what it is about to publish, publish
// them, and make them durable together. The file is unnamed (O_TMPFILE)
// where the file system has such files, so that a writer that dies
// leaves nothing behind; else it is a hidden temp file, locked while its
// writer lives.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace storedmsg {

/// FNV-1a of a message's bytes (its final 0 included): how a message is
/// known again after a crash, beside its inode.
std::uint64_t MessageHash(const std::uint8_t* bytes, std::size_t count);

class StagedMessage {
 public:
  StagedMessage() = default;
  StagedMessage(StagedMessage&& other) noexcept;
  StagedMessage& operator=(StagedMessage&& other) noexcept;
  StagedMessage(const StagedMessage&) = delete;
  StagedMessage& operator=(const StagedMessage&) = delete;
  /// Closes the file; a temp name still there goes with it.
  ~StagedMessage();

  /// The file's inode (0 where it has none yet: the exclusive-create way).
  std::uint64_t Inode() const { return inode_; }
  /// The bytes as stored, the final 0 included.
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
  /// MessageHash of Bytes() (staged with `identify`; else 0).
  std::uint64_t Hash() const { return hash_; }
  bool Published() const { return !name_.empty(); }
  /// The name and number it went in under, once published.
  const std::string& Name() const { return name_; }
  std::int32_t Number() const { return number_; }

 private:
  friend class AreaDirectory;
  void Discard();

  int dir_ = -1;  // the area directory (its AreaDirectory outlives this)
  int fd_ = -1;
  std::string temp_;  // the hidden temp name; empty for an unnamed file
  std::vector<std::uint8_t> bytes_;
  std::uint64_t inode_ = 0;
  std::uint64_t hash_ = 0;
  std::string name_;
  std::int32_t number_ = 0;
};

}  // namespace storedmsg
