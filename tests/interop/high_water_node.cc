/*
 * Drives a node through files and child processes: crashwrite and a toss bring in uplink mail,
 * msgarea posts local mail, and a SCAN is judged by its log and the files it leaves. Messages and
 * the mark stay on disk between calls, so the order of calls matters. Scan empties the log and the
 * outgoing directories, which keeps one scan's result apart from the next.
 */
#include "high_water_node.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/child_process.h"
#include "common/file_util.h"

namespace interop_test {

namespace fs = std::filesystem;

std::string TextOf(const std::string& subject) { return "Text of " + subject; }

HighWaterNode::HighWaterNode(const fs::path& root) : base_(root / "node"), prefs_(root / "node.prefs") {
  for (const char* sub : {"in", "out", "pkt", "tmp", "netmail", "echo", "bad", "packets"})
    fs::create_directories(base_ / sub);
  const std::string b = base_.string();
  std::ofstream prefs(prefs_);
  // The EXPORT line belongs to the area named just before it, so it has to stay directly after
  // ECHO.
  prefs << NodePrefsHead(b, "Sysop", "2:250/1", "2:250/2") << "MSG_HIGHWATER\n"
        << "ROUTE \"*:*/*.*\" \"2:250/2\" 2:250/1\n"
        << "NETMAIL \"NETMAIL\" 2:250/1 MSG \"" << b << "/netmail\"\n"
        << "AREA \"BAD\" 2:250/1 MSG \"" << b << "/bad\"\n"
        << "AREA \"ECHO\" 2:250/1 MSG \"" << b << "/echo\"\n"
        << "EXPORT 2:250/2\n";
}

fs::path HighWaterNode::Area(AreaKind kind) const {
  return Dir(kind == AreaKind::kEcho ? "echo" : "netmail");
}

std::string HighWaterNode::Log() const { return test_common::ReadFileText(Dir("log")); }

// Each subject becomes a packet in the same directory, and one crashmail run then tosses them
// together. text.txt can be reused because RunProgram waits for crashwrite to end. If a crashwrite
// fails, its result is returned and nothing is tossed.
ProgramRun HighWaterNode::TossFromUplink(AreaKind kind, const std::vector<std::string>& subjects) const {
  const fs::path text = Dir("tmp") / "text.txt";
  for (const std::string& subject : subjects) {
    test_common::WriteFile(text, TextOf(subject) + "\n");
    std::vector<std::string> argv{"crashwrite", "DIR",     Dir("packets").string(), "FROMNAME",
                                  "Uplink",     "FROMADDR", "2:250/2",              "SUBJECT",
                                  subject,      "TEXT",     text.string()};
    if (kind == AreaKind::kEcho) {
      argv.insert(argv.end(), {"AREA", "ECHO"});
    } else {
      argv.insert(argv.end(), {"TONAME", "Sysop", "TOADDR", "2:250/1"});
    }
    ProgramRun w = RunProgram(argv, base_);
    if (w.exitCode != 0) return w;
  }
  return RunProgram({"crashmail", "SETTINGS", prefs_.string(), "TOSSDIR", Dir("packets").string(),
                     "NOSECURITY"},
                    base_);
}

std::optional<std::int32_t> HighWaterNode::PostLocal(AreaKind kind, const std::string& subject) const {
  const fs::path text = Dir("tmp") / "post.txt";
  test_common::WriteFile(text, TextOf(subject) + "\n");
  std::vector<std::string> args{"post", Area(kind).string(), "--from", "Sysop", "--subject", subject,
                                "--local"};
  if (kind == AreaKind::kEcho) {
    args.insert(args.end(), {"--to", "All"});
  } else {
    args.insert(args.end(),
                {"--to", "Uplink", "--private", "--dest", "2:250/2", "--orig", "2:250/1"});
  }
  test_common::ChildSetup setup;
  // The message text reaches msgarea through standard input; the number it prints on standard
  // output is the return value.
  setup.stdinPath = text.string();
  test_common::ChildResult r =
      test_common::RunChild(test_common::BinPath("msgarea"), args, base_.string(), setup);
  if (r.exitCode != 0) return std::nullopt;
  return std::atoi(r.out.c_str());
}

ScanResult HighWaterNode::Scan() const {
  // Without this, exports logged by earlier scans would be counted again.
  test_common::WriteFile(Dir("log"), "");
  ScanResult scan;
  scan.exitCode = RunProgram({"crashmail", "SETTINGS", prefs_.string(), "SCAN"}, base_).exitCode;
  // "Exporting message #N from ..." once per message sent.
  std::istringstream log(Log());
  for (std::string line; std::getline(log, line);) {
    const std::size_t at = line.find("Exporting message #");
    // 19 is the length of "Exporting message #", so atoi starts at the number and stops at the
    // space: "#9 from" gives 9.
    if (at != std::string::npos) scan.exported.insert(std::atoi(line.c_str() + at + 19));
  }
  // Echomail waits in the packet directory, netmail in the outbound.
  for (const char* sub : {"out", "pkt"}) {
    for (const auto& e : fs::recursive_directory_iterator(Dir(sub)))
      if (e.is_regular_file()) scan.outgoing += test_common::ReadFileText(e.path());
    // Empties the directory but keeps it, after its files were read, so that the next scan's
    // `outgoing` holds nothing from this one.
    for (const auto& e : fs::directory_iterator(Dir(sub))) fs::remove_all(e.path());
  }
  return scan;
}

}  // namespace interop_test
