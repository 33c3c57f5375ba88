#pragma once
// The commands of the tool. Each gets the words after the command name,
// prints its own messages and returns the exit code.

#include <string>
#include <vector>

namespace tools {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // not found, or the library failed
inline constexpr int kExitUsage = 2;

using Args = std::vector<std::string>;

int PostCommand(const Args& args);
int ShowCommand(const Args& args);
int ListCommand(const Args& args);
int CountCommand(const Args& args);
int FindCommand(const Args& args);
int LastReadCommand(const Args& args);
int PurgeCommand(const Args& args);
int PackCommand(const Args& args);

/// One command's usage, what it does and its options, for `msgarea CMD
/// --help`; empty for an unknown command.
std::string CommandHelp(const std::string& command);
/// One line on stderr, "msgarea: " + message + a pointer to --help;
/// returns kExitUsage.
int UsageError(const std::string& message);
/// "msgarea: " + message on stderr; returns kExitFailed.
int Failure(const std::string& message);

/// The synopsis, and the full help text.
const char* Synopsis();
const char* HelpText();

}  // namespace tools
