/*
 * Lets a single-user run in by setting dostup to 1, with no dialog.
 */
#include "kernel/administration.h"

#include "platform/runcontext.h"

namespace kernel {

void GrantAllAdministration::logon(platform::RunContext& context) { context.dostup = 1; }

}  // namespace kernel
