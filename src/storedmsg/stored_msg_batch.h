#pragma once
// A batch into a directory of stored messages (msgbase/batch.h): each
// message staged as a file without a name (or a hidden temp file), its
// token the file's inode, size and hash (where inodes do not last, its size
// and hash and the highest number when it was staged, which its number
// will be above), published by a link under the first free number (or a
// rename), all made durable by one sync.

#include <memory>
#include <string>
#include <vector>

#include "msgbase/batch.h"
#include "storedmsg/area_directory.h"
#include "storedmsg/staged_message.h"

namespace storedmsg {

class StoredMsgBatch final : public msgbase::Batch {
 public:
  /// A batch into `dir` (not open: the area is missing), which outlives
  /// it; `where` names the area in what a user reads.
  StoredMsgBatch(AreaDirectory& dir, std::string where) : dir_(dir), where_(std::move(where)) {}

  support::Result<std::size_t> Stage(const msgbase::Message& m) override;
  const msgbase::Token& TokenOf(std::size_t i) const override;
  support::Result<std::int32_t> Publish(std::size_t i) override;
  support::Status MakeDurable() override;
  support::Status Withdraw(std::size_t i) override;
  support::Status SyncWithdrawals() override;
  bool Published(std::size_t i) const override;
  std::int32_t NumberOf(std::size_t i) const override;

 private:
  enum class State : unsigned char { kStaged, kPublished, kWithdrawn };
  struct Item {
    StagedMessage staged;
    msgbase::Token token;
    std::int32_t above = 0;  // where inodes do not last: numbered above this (the token says so)
    State state = State::kStaged;
  };

  AreaDirectory& dir_;
  std::string where_;
  std::vector<Item> items_;
};

}  // namespace storedmsg
