// msgarea: post, show, list, query and maintain the messages of a *.MSG area.

#include <cstdio>
#include <cstring>
#include <string>

#include "tools/commands.h"

namespace {

/// The exit code once the output is out: a run whose output could not be
/// written (a full disk) failed, so that a script never trusts a cut-off
/// listing.
int Flushed(int rc) {
  if (std::fflush(stdout) != 0 && rc == tools::kExitOk) return tools::Failure("cannot write the output");
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tools;
  if (argc < 2) return UsageError("no command given");
  const std::string command = argv[1];
  const Args rest(argv + 2, argv + argc);
  if (command == "--help" || command == "-h") {
    std::fputs(Synopsis(), stdout);
    std::fputs("\n", stdout);
    std::fputs(HelpText(), stdout);
    return Flushed(kExitOk);
  }
  if (command == "--version") {
    std::printf("msgarea %s\n", WORDPOST_VERSION);
    return Flushed(kExitOk);
  }
  struct Entry {
    const char* name;
    int (*run)(const Args&);
  };
  static const Entry kCommands[] = {
      {"post", PostCommand},   {"show", ShowCommand}, {"list", ListCommand},
      {"count", CountCommand}, {"find", FindCommand}, {"lastread", LastReadCommand},
      {"purge", PurgeCommand}, {"pack", PackCommand},
  };
  for (const auto& c : kCommands)
    if (command == c.name) {
      // "--help" anywhere before a "--": this command's usage.
      for (const std::string& a : rest) {
        if (a == "--") break;
        if (a == "--help" || a == "-h") {
          std::fputs(CommandHelp(command).c_str(), stdout);
          return Flushed(kExitOk);
        }
      }
      return Flushed(c.run(rest));
    }
  return UsageError("unknown command \"" + command + "\"");
}
