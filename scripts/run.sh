#!/usr/bin/env bash
# Installs what building and running need (not the test tools: scripts/test.sh adds those),
# builds without the tests, installs the application folder and starts the manager,
# OlmPrintServer, with its window on the shipped SQLite database; the manager starts the
# collector against this machine's CUPS. Without a usable display the manager says so and runs
# headless (Ctrl+C ends it). When no CUPS scheduler answers, a private demo one is started with
# a demo queue, and the script says so; it is stopped when the manager ends. Run as root on
# Debian 12. At its start the manager says, in the window's status bar and in the log, which
# scheduler the collector watches and how many queues it has.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$(pwd)
prefix=${OLM_PREFIX:-/opt/OlmPrintServer}

bash scripts/install-deps.sh run
# The tests need the test tools: they are left out here, and test.sh turns them on again in the
# same build folder.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOLM_BUILD_TESTS=OFF
cmake --build build -j"$(nproc)"
cmake --install build --prefix "$prefix"

if lpstat -r 2>/dev/null | grep -q "is running"; then
    echo "Accounting the jobs of this machine's CUPS in $prefix: at its start the window's status bar"
    echo "and the log name the scheduler and how many queues the collector watches"
else
    demo=/tmp/olm-demo-cups
    bash tests/cups/private-cupsd.sh stop "$demo" >/dev/null 2>&1 || true
    rm -rf "$demo"
    eval "$(bash tests/cups/private-cupsd.sh start "$demo" | grep -E '^[A-Z_]+=' | sed 's/^/export /')"
    lpadmin -h "$CUPSD_SOCKET" -p Demo -E -v holdsink:/5
    # The manager's collector inherits both: it reaches the demo scheduler and its notifier.
    export CUPS_SERVER=$CUPSD_SOCKET DBUS_SYSTEM_BUS_ADDRESS
    trap 'bash "$src/tests/cups/private-cupsd.sh" stop "$demo" >/dev/null 2>&1' EXIT
    cat <<MSG
No CUPS scheduler is running on this machine: started a private demo one (pid $CUPSD_PID)
with the queue "Demo", which holds each job 5 s in printing. In another shell, print to it:
    lp -h $CUPSD_SOCKET -d Demo -t "My document" SOME-FILE.pdf
and the job shows in the window's view of the day after the next cycle (50 s).
MSG
fi
"$prefix/OlmPrintServer"
