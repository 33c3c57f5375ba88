#include "tools/commands.h"

namespace tools {

int PackCommand(const Args&) { return Failure("pack is not built yet"); }

}  // namespace tools
