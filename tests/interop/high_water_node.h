#pragma once
// A crashmail node that keeps its high-water mark in 1.msg (MSG_HIGHWATER),
// with an echomail area fed by its uplink and a netmail area, both *.MSG:
// packets from the uplink made with crashwrite and tossed, local messages
// posted with msgarea, and SCANs read back from the log and the outbound.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "crashmail_node.h"

namespace interop_test {

enum class AreaKind { kEcho, kNetmail };

/// What one SCAN sent.
struct ScanResult {
  int exitCode = -1;
  std::set<std::int32_t> exported;  // numbers the log names as exported
  std::string outgoing;             // the bytes of every file it left to send
};

class HighWaterNode {
 public:
  /// Node 2:250/1, uplink 2:250/2, under `root`.
  explicit HighWaterNode(const std::filesystem::path& root);

  std::filesystem::path Area(AreaKind kind) const;
  std::string Log() const;

  /// One message per subject from the uplink (echomail in ECHO, netmail to
  /// this node), each with the text "Text of SUBJECT", tossed at once.
  ProgramRun TossFromUplink(AreaKind kind, const std::vector<std::string>& subjects) const;

  /// `msgarea post --local` with the text "Text of SUBJECT": its number.
  std::optional<std::int32_t> PostLocal(AreaKind kind, const std::string& subject) const;

  /// crashmail SCAN; what it left in the outbound is taken away afterwards.
  ScanResult Scan() const;

 private:
  std::filesystem::path Dir(const char* sub) const { return base_ / sub; }

  std::filesystem::path base_;
  std::filesystem::path prefs_;
};

/// "Text of SUBJECT": the one text line of every message these tests make.
std::string TextOf(const std::string& subject);

}  // namespace interop_test
