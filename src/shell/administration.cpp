#include "shell/administration.h"

#include "platform/runcontext.h"

namespace shell {

void GrantAllAdministration::logon(platform::RunContext& context) { context.dostup = 1; }

}  // namespace shell
