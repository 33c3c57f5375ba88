#pragma once
// One storedmsg::PackArea inside the area (the path "", as `msgarea pack`
// calls it) over the file system of a configuration: in this process,
// with one call failed or none, or in a child that dies before call k
// (_exit: no clean-up, no destructor); and what it reported.

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>

#include "common/faulty_file_system.h"
#include "common/forwarding_file_system.h"
#include "fault_sweep.h"
#include "storedmsg/area_pack.h"

namespace reliability {

/// A file system without a rename that keeps an existing name
/// (renameat2 RENAME_NOREPLACE), as some network ones: a move is a hard
/// link and then the old name's removal.
class NoExclusiveRenameFileSystem final : public test_common::ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  int RenameNoReplace(int, const std::string&, const std::string&) override { return EINVAL; }
};

/// The ways a pack meets its file system: moves by the exclusive rename,
/// or (without it) by a link and an unlink; the area view's answers, or
/// the scan's.
struct PackConfig {
  const char* name;
  bool exclusiveRename;
  bool watched;
};
inline const PackConfig kPackConfigs[] = {
    {"renames, view", true, true},
    {"renames, scan", true, false},
    {"links, scan", false, false},
};

/// What to do to the run: nothing, fail call `failAt` (of `kind`) with
/// `err`, or (RunDyingPack) die before call `dieAt`.
struct PackFault {
  std::uint64_t dieAt = 0;
  std::uint64_t failAt = 0;
  int err = 0;
  test_common::FsCall kind = test_common::FsCall::kAny;
};

struct PackRun {
  bool died = false;
  int rc = -1;               // PackArea's result
  bool busy = false;
  bool resumed = false;
  bool failedStepNamed = false;
  std::int32_t stayed = 0;
  std::uint64_t calls = 0;      // file-system calls the run made
  std::uint64_t kindCalls = 0;  // of those, calls of the fault's kind
};

/// The pack of the current directory.
inline PackRun PackHere(const PackConfig& c, const PackFault& f) {
  NoExclusiveRenameFileSystem noExclusiveRename;
  ModeFileSystem mode(SweepMode{c.name, c.watched},
                      c.exclusiveRename ? platform::RealFileSystem() : noExclusiveRename);
  test_common::FaultyFileSystem faulty(mode.base());
  if (f.dieAt != 0)
    faulty.OnCall([k = f.dieAt](std::uint64_t n, test_common::FsCall) {
      if (n == k) ::_exit(77);
    });
  if (f.failAt != 0) faulty.FailAt(f.failAt, f.err, f.kind);
  storedmsg::PackReport report;
  PackRun out;
  out.rc = storedmsg::PackArea("", /*dryRun=*/false, &report);
  out.busy = report.busy;
  out.resumed = report.resumed;
  out.failedStepNamed = !report.failedStep.empty();
  out.stayed = report.stayed;
  out.calls = faulty.Calls();
  out.kindCalls = f.kind == test_common::FsCall::kAny ? out.calls : faulty.Calls(f.kind);
  return out;
}

/// The pack of `area`, in this process.
inline PackRun RunPack(const PackConfig& c, const std::string& area, const PackFault& f = {}) {
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(area);
  const PackRun run = PackHere(c, f);
  std::filesystem::current_path(before);
  return run;
}

/// The pack of `area` in a child that dies before call f.dieAt; `died`
/// false when the pack ended first (or the child failed otherwise: rc -1).
inline PackRun RunDyingPack(const PackConfig& c, const std::string& area, const PackFault& f) {
  PackRun run;
  int pipefd[2];
  if (::pipe(pipefd) != 0) return run;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipefd[0]);
    if (::chdir(area.c_str()) != 0) ::_exit(126);
    const PackRun out = PackHere(c, f);
    (void)!::write(pipefd[1], &out, sizeof out);
    ::_exit(0);
  }
  ::close(pipefd[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  PackRun got;
  if (::read(pipefd[0], &got, sizeof got) == sizeof got) run = got;
  ::close(pipefd[0]);
  run.died = WIFEXITED(status) && WEXITSTATUS(status) == 77;
  return run;
}

}  // namespace reliability
