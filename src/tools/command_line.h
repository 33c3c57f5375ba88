#pragma once
// The words after the command: positionals and "--name [value]" options.

#include <map>
#include <set>
#include <string>
#include <vector>

namespace tools {

/// The options one command accepts.
struct OptionSpec {
  std::set<std::string> withValue;  // "--name VALUE" or "--name=VALUE"
  std::set<std::string> flags;      // "--name"
};

struct ParsedArgs {
  std::vector<std::string> positionals;
  std::map<std::string, std::string> values;  // the last one given wins
  std::set<std::string> flags;

  bool Has(const std::string& name) const { return values.count(name) || flags.count(name); }
};

/// Splits args by spec; "--" ends the options. False with a one-line
/// *error on an unknown option or a missing value.
bool ParseArgs(const std::vector<std::string>& args, const OptionSpec& spec, ParsedArgs* out,
               std::string* error);

}  // namespace tools
