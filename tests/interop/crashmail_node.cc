/*
 * Runs external programs as child processes and sets up a directory tree and config file with
 * which crashmail can act as one node. The constructor writes the config, and each later command
 * goes through RunProgram with that config, in the node's base directory. State between runs lives
 * on disk: a caller puts packets or messages in the directories, runs a command, then looks at the
 * directories and the log.
 */
#include "crashmail_node.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/file_util.h"

namespace interop_test {

// Directories are tried in PATH order and the first match wins; empty entries are skipped.
std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    std::filesystem::path p = std::filesystem::path(dir) / name;
    if (!dir.empty() && access(p.c_str(), X_OK) == 0) return p.string();
  }
  return "";
}

// Output goes to a file instead of a pipe, so a child that prints a lot can't block while the
// parent waits. exitCode stays -1 if fork fails or a signal ends the child; 126 means the setup
// before exec failed, 127 that exec did.
ProgramRun RunProgram(const std::vector<std::string>& argv, const std::filesystem::path& cwd) {
  ProgramRun run;
  const std::filesystem::path outFile = cwd / ".program-output";
  std::vector<char*> args;
  // execvp takes pointers to mutable chars, so args points into this copy, which must neither
  // change nor go away before the exec.
  std::vector<std::string> store(argv);
  for (auto& a : store) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) return run;
  if (pid == 0) {
    // Opened before the chdir, since a relative outFile would otherwise be looked up from the
    // wrong directory.
    int fd = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int devnull = open("/dev/null", O_RDONLY);
    if (fd < 0 || devnull < 0 || chdir(cwd.c_str()) != 0) _exit(126);
    dup2(devnull, 0);
    dup2(fd, 1);
    dup2(fd, 2);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  run.output = test_common::ReadFileText(outFile);
  std::filesystem::remove(outFile);
  return run;
}

std::string NodePrefsHead(const std::string& b, const std::string& sysop, const std::string& aka,
                          const std::string& uplink) {
  return "SYSOP \"" + sysop + "\"\n" +
         "LOGFILE \"" + b + "/log\"\n"
         "LOGLEVEL 4\n"
         "DUPEFILE \"" + b + "/dupes\" 200\n"
         "DUPEMODE IGNORE\n"
         "DEFAULTZONE 2\n"
         "INBOUND \"" + b + "/in\"\n"
         "OUTBOUND \"" + b + "/out\"\n"
         "TEMPDIR \"" + b + "/tmp\"\n"
         "CREATEPKTDIR \"" + b + "/tmp\"\n"
         "PACKETDIR \"" + b + "/pkt\"\n"
         "STATSFILE \"" + b + "/stats\"\n"
         "AKA " + aka + "\n"
         "DOMAIN \"FidoNet\"\n"
         "NODE " + uplink + " \"\" \"\"\n";
}

CrashmailNode::CrashmailNode(const std::filesystem::path& root, const std::string& name,
                             const std::string& aka, const std::string& uplink)
    : base_(root / name), prefs_(root / (name + ".prefs")) {
  // These names must match the paths in NodePrefsHead and in the area lines below.
  for (const char* sub : {"in", "out", "pkt", "tmp", "netmail", "bad"})
    std::filesystem::create_directories(base_ / sub);
  const std::string b = base_.string();
  std::ofstream prefs(prefs_);
  prefs << NodePrefsHead(b, "Sysop " + name, aka, uplink)
        << "ROUTE \"*:*/*.*\" \"" << uplink << "\" " << aka << "\n"
        << "NETMAIL \"NETMAIL\" " << aka << " MSG \"" << b << "/netmail\"\n"
        << "AREA \"BAD\" " << aka << " MSG \"" << b << "/bad\"\n";
}

ProgramRun CrashmailNode::Crashmail(const std::vector<std::string>& commands) const {
  std::vector<std::string> argv{"crashmail", "SETTINGS", prefs_.string()};
  argv.insert(argv.end(), commands.begin(), commands.end());
  return RunProgram(argv, base_);
}

std::string CrashmailNode::Log() const { return test_common::ReadFileText(base_ / "log"); }

}  // namespace interop_test
