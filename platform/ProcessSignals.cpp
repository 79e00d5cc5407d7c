/*
 * Installs SIG_IGN as the SIGPIPE disposition through sigaction, with an empty mask and no flags.
 */
#include "platform/ProcessSignals.h"

#include <csignal>

namespace qn {

void ProcessSignals::IgnoreBrokenPipe()
{
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
}

} // namespace qn
