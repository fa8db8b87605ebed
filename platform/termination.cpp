#include "termination.h"

#include <atomic>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#endif

namespace olm {

namespace {
std::atomic<bool> g_requested { false };

#ifdef _WIN32
BOOL WINAPI onConsoleEvent(DWORD)
{
    g_requested = true;
    return TRUE;
}
#else
void onSignal(int)
{
    g_requested = true;
}
#endif
} // namespace

void installTerminationHandler(bool hangup)
{
#ifdef _WIN32
    (void)hangup;
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
#else
    struct sigaction action { };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    if (hangup)
        sigaction(SIGHUP, &action, nullptr);
#endif
}

bool terminationRequested()
{
    return g_requested;
}

} // namespace olm
