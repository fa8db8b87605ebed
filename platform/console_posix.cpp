#include "console.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iterator>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace olm {

namespace {

// The terminal settings to put back. A signal handler and an exit handler must reach
// them, so they live outside the object; only one ConsoleKeys owns the terminal at a time.
termios g_savedTermios {};
std::atomic<bool> g_restorePending { false };

constexpr int kRestoreSignals[] = { SIGHUP, SIGINT, SIGQUIT, SIGTERM };

void restoreTerminal()
{
    if (g_restorePending.exchange(false))
        tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTermios);
}

// Leaves the shell a usable terminal when the program is interrupted, then dies of the
// same signal so that the parent sees the real cause.
void restoreAndReraise(int sig)
{
    restoreTerminal();
    signal(sig, SIG_DFL);
    raise(sig);
}

void restoreAtExit()
{
    restoreTerminal();
}

bool readWaitingByte(unsigned char& byte)
{
    // VMIN and VTIME are 0: read returns at once, with nothing when nothing waits.
    return read(STDIN_FILENO, &byte, 1) == 1;
}

void skipEscapeSequence()
{
    // A function or cursor key arrives as one escape sequence (F1 is ESC O P, the up arrow
    // ESC [ A): its letters must not be taken for keys of their own, but keys typed after it
    // must stay.
    unsigned char byte = 0;
    if (!readWaitingByte(byte))
        return; // the Esc key alone
    if (byte == 'O') {
        readWaitingByte(byte);
    } else if (byte == '[') {
        // Parameters and intermediates up to the final byte.
        while (readWaitingByte(byte) && !(byte >= 0x40 && byte <= 0x7e)) { }
    }
    // Anything else was Alt with a key: both are one key press.
}

} // namespace

// The signal dispositions that were in place before ours, put back on destruction.
struct ConsoleKeys::Saved {
    struct sigaction previous[std::size(kRestoreSignals)];
};

ConsoleKeys::ConsoleKeys()
{
    // A background job may not change the terminal (it would be stopped by SIGTTOU) and
    // cannot read it either, so only the foreground process group counts as interactive.
    if (!isatty(STDIN_FILENO) || tcgetpgrp(STDIN_FILENO) != getpgrp() || g_restorePending.load())
        return;
    termios current {};
    if (tcgetattr(STDIN_FILENO, &current) != 0)
        return;

    g_savedTermios = current;
    m_saved = new Saved;
    for (std::size_t i = 0; i < std::size(kRestoreSignals); ++i) {
        struct sigaction action { };
        action.sa_handler = restoreAndReraise;
        sigemptyset(&action.sa_mask);
        sigaction(kRestoreSignals[i], &action, &m_saved->previous[i]);
    }
    // std::exit() from deep inside the program skips our destructor.
    static const bool exitHookRegistered = std::atexit(restoreAtExit) == 0;
    (void)exitHookRegistered;

    // Single bytes without echo; ISIG stays on so Ctrl+C still interrupts.
    termios raw = current;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    g_restorePending = true;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
        g_restorePending = false;
        return;
    }
    m_interactive = true;
}

ConsoleKeys::~ConsoleKeys()
{
    if (!m_saved)
        return;
    if (m_interactive)
        restoreTerminal();
    for (std::size_t i = 0; i < std::size(kRestoreSignals); ++i)
        sigaction(kRestoreSignals[i], &m_saved->previous[i], nullptr);
    delete m_saved;
}

std::optional<int> ConsoleKeys::poll()
{
    if (!m_interactive)
        return std::nullopt;
    pollfd pfd { STDIN_FILENO, POLLIN, 0 };
    if (::poll(&pfd, 1, 0) <= 0 || !(pfd.revents & POLLIN))
        return std::nullopt;
    unsigned char key = 0;
    if (!readWaitingByte(key))
        return std::nullopt;
    if (key == 0x1b)
        skipEscapeSequence();
    return key;
}

} // namespace olm
