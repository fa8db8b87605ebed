#include "console.h"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace olm;
using namespace std::chrono_literals;

namespace {

// Puts fd in place of standard input for the lifetime of the object.
class StdinReplaced {
public:
    explicit StdinReplaced(int fd)
        : m_saved(dup(STDIN_FILENO))
    {
        dup2(fd, STDIN_FILENO);
    }
    ~StdinReplaced()
    {
        dup2(m_saved, STDIN_FILENO);
        close(m_saved);
    }

private:
    int m_saved;
};

bool echoing(int fd)
{
    termios t {};
    tcgetattr(fd, &t);
    return (t.c_lflag & ECHO) && (t.c_lflag & ICANON);
}

// Runs body in a child that owns a fresh pseudo-terminal as its controlling terminal and
// standard input. Returns the child's wait status; master is the terminal's other end.
template <typename Body> int inTerminal(int& master, int& slave, Body body)
{
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        return -1;
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    if (slave < 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        if (ioctl(slave, TIOCSCTTY, 0) != 0)
            _exit(90);
        dup2(slave, STDIN_FILENO);
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

} // namespace

TEST(ConsoleKeys, NeverReadsAStandardInputThatIsNoTerminal)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "P", 1), 1);
    {
        StdinReplaced redirect(fds[0]);
        ConsoleKeys keys;
        EXPECT_FALSE(keys.interactive());
        EXPECT_FALSE(keys.poll().has_value());
    }
    // The byte is still there: it was not consumed.
    char c = 0;
    EXPECT_EQ(read(fds[0], &c, 1), 1);
    EXPECT_EQ(c, 'P');
    close(fds[0]);
    close(fds[1]);
}

TEST(ConsoleKeys, ReadsSingleKeysAndRestoresTheTerminal)
{
    int master = -1;
    int slave = -1;
    const int status = inTerminal(master, slave, [&] {
        int failures = 0;
        {
            ConsoleKeys keys;
            if (!keys.interactive() || echoing(STDIN_FILENO))
                return 10;
            if (keys.poll().has_value())
                ++failures; // nothing typed yet
            // F1 (ESC O P) and then the letters x and P.
            if (write(master, "\x1bOP", 3) != 3)
                return 11;
            std::this_thread::sleep_for(50ms);
            if (write(master, "xP", 2) != 2)
                return 12;
            std::this_thread::sleep_for(50ms);
            const int expected[] = { 0x1b, 'x', 'P' };
            for (int key : expected) {
                const auto got = keys.poll();
                if (!got || *got != key)
                    ++failures;
            }
            if (keys.poll().has_value())
                ++failures;
        }
        if (!echoing(STDIN_FILENO))
            return 13;
        return failures == 0 ? 0 : 20 + failures;
    });
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    close(master);
    close(slave);
}

TEST(ConsoleKeys, RestoresTheTerminalWhenTheProgramIsTerminated)
{
    int master = -1;
    int slave = -1;
    const int status = inTerminal(master, slave, [&] {
        ConsoleKeys keys;
        if (!keys.interactive() || echoing(STDIN_FILENO))
            return 10;
        raise(SIGTERM);
        return 11;
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_TRUE(echoing(slave));
    close(master);
    close(slave);
}
