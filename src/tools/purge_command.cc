#include "tools/commands.h"

namespace tools {

int PurgeCommand(const Args&) { return Failure("purge is not built yet"); }

}  // namespace tools
