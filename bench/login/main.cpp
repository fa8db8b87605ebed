// Login benchmark: the time of one password check against a stored hash, the cost a person
// waits for at every login and a guesser pays for every guess. Goal: 100 to 500 ms.
//
//   olm_login_bench [RUNS]     (default 10)
//
// Prints the time of storing a password (one hash) and of RUNS checks (min, median, max),
// right and wrong passwords alternating, then whether the median is inside the goal.

#include "login_password.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const QString password = QStringLiteral("Segredo1");

    QElapsedTimer timer;
    timer.start();
    const QString hash = olm::hashLoginPassword(password);
    std::printf("store (one hash):       %7.1f ms\n", timer.nsecsElapsed() / 1e6);

    const olm::LoginRow row { QStringLiteral("admin"), QString(), hash, true };
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const bool right = i % 2 == 0;
        timer.restart();
        const bool accepted
            = olm::loginMatches(row, QStringLiteral("ADMIN"), right ? password : QStringLiteral("errada"));
        ms.push_back(timer.nsecsElapsed() / 1e6);
        if (accepted != right) {
            std::fprintf(stderr, "check %d gave the wrong answer\n", i);
            return 1;
        }
    }
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    std::printf("one password check:     min %.1f ms, median %.1f ms, max %.1f ms over %d runs\n", ms.front(), median,
        ms.back(), runs);
    std::printf("goal 100-500 ms:        %s\n", median >= 100 && median <= 500 ? "met" : "NOT met");
    return 0;
}
