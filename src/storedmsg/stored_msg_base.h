#pragma once
// A directory of *.MSG stored messages as a message base: the layer's
// operations over the area directory it holds open, with the area object
// (StoredMsgArea) bound to that directory for composing and reading, so
// that what the layer writes and reads is what the area's operations do.

#include <memory>
#include <string>

#include "msgbase/area_spec.h"
#include "msgbase/message_base.h"
#include "storedmsg/area_directory.h"
#include "storedmsg/message_identity.h"
#include "storedmsg/stored_msg_area.h"
#include "storedmsg/stored_msg_area_factory.h"

namespace storedmsg {

class StoredMsgBase final : public msgbase::MessageBase {
 public:
  /// Opens the directory `spec` names (DOS form: the area path as
  /// StoredMsgArea keeps it, and a missing directory opens as an area that
  /// holds nothing; host form: the path as it stands, and a missing
  /// directory is a failure).
  static support::Result<std::unique_ptr<msgbase::MessageBase>> Open(const msgbase::AreaSpec& spec);

  char Type() const override { return msgbase::kStoredMessages; }
  msgbase::AreaIdentity Identity() override;
  bool Exists() const override { return dir_.IsOpen(); }

  support::Result<std::vector<std::int32_t>> Numbers() override;
  support::Result<std::int32_t> Highest() override;
  support::Result<std::int32_t> Count() override;
  support::Result<msgbase::Message> Read(std::int32_t n, const msgbase::ReadOptions& options) override;
  support::Result<std::vector<std::int32_t>> FindUnreceivedTo(const Text& name1, const Text& name2) override;

  support::Result<std::int32_t> Post(const msgbase::Message& m) override;
  support::Status Erase(std::int32_t n, const msgbase::Fingerprint& read) override;
  support::Status Rewrite(const msgbase::Message& m, const msgbase::Fingerprint& read) override;
  support::Status SetAttributes(std::int32_t n, std::uint32_t attributes,
                                const msgbase::Fingerprint& read) override;

  support::Result<std::int32_t> LastRead(const msgbase::UserKey& user) override;
  support::Status SetLastRead(const msgbase::UserKey& user, std::int32_t number) override;

  support::Result<std::unique_ptr<msgbase::MaintenanceHold>> HoldForMaintenance() override;
  support::Result<msgbase::PackOutcome> Pack(bool dryRun) override;

  std::unique_ptr<msgbase::Batch> NewBatch() override;
  support::Result<std::vector<msgbase::Found>> FindPublished(const std::vector<msgbase::Token>& tokens) override;
  support::Status SettleFound(const std::vector<msgbase::Found>& found) override;
  support::Result<bool> Holds(const msgbase::Found& found, const msgbase::Message& m) override;

 private:
  StoredMsgBase() = default;
  /// Takes out the file `place` while it holds nothing but zeros.
  support::Status TakeOutBlank(const std::string& place);
  /// A fresh area object bound to the held directory; null when it
  /// cannot be allocated.
  StoredAreaPtr NewArea();
  /// The directory for a new operation: the view is asked afresh.
  AreaDirectory& Dir();
  /// Message n's file, while it is the one `read` says; else why not.
  support::Status StillTheOneRead(std::int32_t n, const msgbase::Fingerprint& read,
                                  MessageFileIdentity* now, const std::string& step);

  /// How the area is named in what a user reads.
  std::string where_;
  AreaDirectory dir_;
};

}  // namespace storedmsg
