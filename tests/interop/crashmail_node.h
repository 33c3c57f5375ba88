#pragma once
// One FidoNet node run by the crashmail tosser in a temp directory: its
// config, inbound, outbound and a *.MSG netmail area.

#include <filesystem>
#include <string>
#include <vector>

namespace interop_test {

/// The path of a program on PATH, or empty.
std::string FindProgram(const std::string& name);

struct ProgramRun {
  int exitCode = -1;
  std::string output;  // stdout and stderr together
};

/// Runs a program (searched on PATH) in `cwd` and collects its output.
ProgramRun RunProgram(const std::vector<std::string>& argv, const std::filesystem::path& cwd);

/// The lines every node's config starts with: its sysop, log, dupe file,
/// zone 2, its directories under `base` (in, out, tmp, pkt), its address
/// `aka` and the one node it knows, `uplink`. Routes and areas follow.
std::string NodePrefsHead(const std::string& base, const std::string& sysop, const std::string& aka,
                          const std::string& uplink);

class CrashmailNode {
 public:
  /// A node with address `aka` (zone:net/node) that routes all netmail to
  /// `uplink`, under root/name.
  CrashmailNode(const std::filesystem::path& root, const std::string& name, const std::string& aka,
                const std::string& uplink);

  /// crashmail with this node's config and the given commands.
  ProgramRun Crashmail(const std::vector<std::string>& commands) const;

  std::filesystem::path Dir(const char* sub) const { return base_ / sub; }
  std::filesystem::path Netmail() const { return Dir("netmail"); }
  std::filesystem::path Inbound() const { return Dir("in"); }
  std::filesystem::path Outbound() const { return Dir("out"); }
  std::string Log() const;

 private:
  std::filesystem::path base_;
  std::filesystem::path prefs_;
};

}  // namespace interop_test
