#include "storedmsg/staged_message.h"

#include <utility>

#include "platform/context.h"
#include "platform/file_system.h"
#include "support/fnv_hash.h"

namespace storedmsg {

std::uint64_t MessageHash(const std::uint8_t* bytes, std::size_t count) {
  return support::Fnv1a(bytes, count);
}

StagedMessage::StagedMessage(StagedMessage&& other) noexcept { *this = std::move(other); }

StagedMessage& StagedMessage::operator=(StagedMessage&& other) noexcept {
  if (this != &other) {
    Discard();
    dir_ = std::exchange(other.dir_, -1);
    fd_ = std::exchange(other.fd_, -1);
    temp_ = std::move(other.temp_);
    other.temp_.clear();
    bytes_ = std::move(other.bytes_);
    inode_ = other.inode_;
    hash_ = other.hash_;
    bytesDurable_ = other.bytesDurable_;
    name_ = std::move(other.name_);
    other.name_.clear();
    number_ = other.number_;
  }
  return *this;
}

StagedMessage::~StagedMessage() { Discard(); }

void StagedMessage::Discard() {
  // What is written is either published (and made durable or not by a
  // sync, which tells its failures) or given up: a failed close loses
  // nothing.
  if (fd_ >= 0) (void)platform::Files().Close(fd_);
  fd_ = -1;
  // Best effort: a temp name left is hidden from every scan, and a later
  // writer's sweep takes it out (AreaDirectory::RemoveDeadTemps).
  if (!temp_.empty()) (void)platform::Files().Unlink(dir_, temp_);
  temp_.clear();
}

}  // namespace storedmsg
