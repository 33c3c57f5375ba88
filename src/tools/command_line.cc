/*
 * Sorts a command's words into positionals, flags and options with values, going left to right and
 * stopping at the first error. What was read before the error stays in *out.
 */
#include "tools/command_line.h"

namespace tools {

bool ParseArgs(const std::vector<std::string>& args, const OptionSpec& spec, ParsedArgs* out,
               std::string* error) {
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" or "-5" is a positional: message numbers may be negative.
    if (optionsEnded || arg.size() < 3 || arg.compare(0, 2, "--") != 0) {
      // "--" is too short for an option, so it arrives here. A second one is a positional.
      if (arg == "--" && !optionsEnded) {
        optionsEnded = true;
        continue;
      }
      out->positionals.push_back(arg);
      continue;
    }
    std::string name = arg.substr(2);
    std::string value;
    bool inlineValue = false;
    // Split at the first "=", so "--a=b=c" gives the value "b=c".
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      inlineValue = true;
    }
    if (spec.flags.count(name)) {
      if (inlineValue) {
        *error = "option --" + name + " takes no value";
        return false;
      }
      out->flags.insert(name);
    } else if (spec.withValue.count(name)) {
      if (!inlineValue) {
        if (i + 1 >= args.size()) {
          *error = "option --" + name + " needs a value";
          return false;
        }
        // The next word is taken as it stands, even when it begins with "--".
        value = args[++i];
      }
      out->values[name] = value;
    } else {
      *error = "unknown option --" + name;
      return false;
    }
  }
  return true;
}

}  // namespace tools
