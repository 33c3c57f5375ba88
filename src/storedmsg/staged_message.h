#pragma once
// A message written into an area directory but not yet given a number: the
// first half of a publish (AreaDirectory::Stage), so that a caller can
// write a group of messages, record what it is about to publish, publish
// them, and make them durable together. The file is unnamed (O_TMPFILE)
// where the file system has such files, so that a writer that dies
// leaves nothing behind; else it is a hidden temp file, locked while its
// writer lives.
//
// Its states, in this order (AreaDirectory makes each step):
//
//   empty ──Stage──> staged ──PublishStaged──> published ──Withdraw──> withdrawn
//
// - empty: default-made, or a Stage that failed; no file.
// - staged: the bytes written, the file open, under no number (a reader
//   never sees it); Published() false, Number() 0. Its bytes are synced
//   before it gets a name (AreaDirectory::SyncStaged for a group, else
//   PublishStaged itself): a disk may keep a name before the directory's
//   sync, and a name kept without its bytes would be an empty message.
// - published: named "N.msg" by a link (or a rename of the synced temp
//   file) that replaced no name; Published() true, Number() N. Durable
//   only once MakeDurable has synced it.
// - withdrawn: its name taken out again while it named this file;
//   Published() false, Number() still N.
// Invariants: only the directory that staged it publishes, syncs or
// withdraws it; it is published at most once, and withdrawn only after
// that; a name that another file holds now is never taken out (the
// message then stays published). Going away closes the file and takes out
// a temp name still there, in any state: a published name stays.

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

  /// The file's inode (0 until staged with `identify`); this mount's only
  /// where inodes do not last (AreaDirectory::InodesStable).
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
  bool bytesDurable_ = false;  // synced: its name may last from now on
  std::string name_;
  std::int32_t number_ = 0;
};

}  // namespace storedmsg
