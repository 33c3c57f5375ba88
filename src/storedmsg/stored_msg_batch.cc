#include "storedmsg/stored_msg_batch.h"

#include <algorithm>
#include <cassert>

#include "storedmsg/message_codec.h"
#include "storedmsg/message_identity.h"
#include "storedmsg/stored_msg_area_factory.h"

namespace storedmsg {

using support::Result;
using support::Status;

Result<std::size_t> StoredMsgBatch::Stage(const msgbase::Message& m) {
  const std::string step = "writing the message to " + m.to.str() + " into " + where_;
  // A missing directory cannot take the message (103).
  if (!dir_.IsOpen()) return Status(support::kFileNotOpen, 0, step);
  StoredAreaPtr area = MakeStoredArea();
  if (!area) return Status(support::kNotEnoughMemory, 0, step);
  ComposeMessage(*area, m);
  Item item;
  if (Status s = area->StageMessage(dir_, &item.staged); !s.ok()) return s.Within(step);
  StagedIdentity id{item.staged.Inode(), static_cast<std::int64_t>(item.staged.Bytes().size()),
                    item.staged.Hash(), 0};
  if (!dir_.InodesStable()) {
    // The inode may be another after a remount: the message is known by
    // its bytes among the numbers above the highest now.
    dir_.NewOperation();
    const Result<std::int32_t> highest = dir_.HighestNumber();
    if (!highest.ok()) return highest.status.Within("reading " + where_);
    id.inode = 0;
    id.above = item.above = highest.value;
  }
  item.token = storedmsg::TokenOf(id);
  items_.push_back(std::move(item));
  return items_.size() - 1;
}

const msgbase::Token& StoredMsgBatch::TokenOf(std::size_t i) const {
  assert(i < items_.size());
  return items_[i].token;
}

Result<std::int32_t> StoredMsgBatch::Publish(std::size_t i) {
  assert(i < items_.size() && items_[i].state == State::kStaged);
  Item& item = items_[i];
  // The bytes of every message staged so far, in one sync, before the
  // first of them gets a name: a disk may keep a name before the group's
  // MakeDurable, and one kept without its bytes would be a blank message.
  std::vector<StagedMessage*> staged;
  for (Item& it : items_)
    if (it.state == State::kStaged) staged.push_back(&it.staged);
  if (Status s = dir_.SyncStaged(staged); !s.ok()) return s.Within("syncing the messages in " + where_);
  // Each number asks the view afresh: as of the batch's first publish,
  // another writer's erasure since would leave a number free below that
  // writer's later message, and this one would be filed below it.
  dir_.NewOperation();
  const Result<std::int32_t> highest = dir_.HighestNumber();
  // A scan that broke off may have missed the highest message: a number
  // guessed from it would file the message below messages already read.
  if (!highest.ok()) return highest.status.Within("reading " + where_);
  // Never at or below the number its token says it is above.
  const std::int32_t first = std::max(highest.value, item.above) + 1;
  std::int32_t used = first;
  if (Status s = dir_.PublishStaged(item.staged, first, &used); !s.ok())
    return s.Within("numbering the message as " + std::to_string(used) + " in " + where_);
  item.state = State::kPublished;
  return used;
}

Status StoredMsgBatch::MakeDurable() {
  std::vector<StagedMessage*> published;
  for (Item& item : items_)
    if (item.state == State::kPublished) published.push_back(&item.staged);
  if (Status s = dir_.MakeDurable(published); !s.ok()) return s.Within("syncing the messages in " + where_);
  return {};
}

Status StoredMsgBatch::Withdraw(std::size_t i) {
  assert(i < items_.size() && items_[i].state != State::kWithdrawn);
  Item& item = items_[i];
  if (item.state == State::kPublished) {
    if (Status s = dir_.Withdraw(item.staged); !s.ok())
      return s.Within("taking message " + std::to_string(item.staged.Number()) + " out of " + where_);
    // A name that no longer names this file is another message's now:
    // this one stays published where it was.
    if (item.staged.Published()) return {};
  }
  item.state = State::kWithdrawn;
  return {};
}

Status StoredMsgBatch::SyncWithdrawals() {
  if (Status s = dir_.SyncEntries(); !s.ok()) return s.Within("syncing " + where_);
  return {};
}

bool StoredMsgBatch::Published(std::size_t i) const {
  assert(i < items_.size());
  return items_[i].state == State::kPublished;
}

std::int32_t StoredMsgBatch::NumberOf(std::size_t i) const {
  assert(i < items_.size());
  return items_[i].staged.Number();
}

}  // namespace storedmsg
