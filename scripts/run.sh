#!/usr/bin/env bash
# Installs what is needed, builds, installs the application folder and runs the collector
# against this machine's CUPS. When no CUPS scheduler answers, a private demo one is started
# with a demo queue, and the script says so. Run as root on Debian 12.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$(pwd)
prefix=${OLM_PREFIX:-/opt/OlmPrintServer}

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
cmake --install build --prefix "$prefix"

if lpstat -r 2>/dev/null | grep -q "is running"; then
    echo "Collecting the jobs of this machine's CUPS into $prefix/jobs/spoolcap.spq"
else
    demo=/tmp/olm-demo-cups
    bash tests/cups/private-cupsd.sh stop "$demo" >/dev/null 2>&1 || true
    rm -rf "$demo"
    eval "$(bash tests/cups/private-cupsd.sh start "$demo" | grep -E '^[A-Z_]+=' | sed 's/^/export /')"
    lpadmin -h "$CUPSD_SOCKET" -p Demo -E -v holdsink:/5
    export CUPS_SERVER=$CUPSD_SOCKET
    trap 'bash "$src/tests/cups/private-cupsd.sh" stop "$demo" >/dev/null 2>&1' EXIT
    cat <<MSG
No CUPS scheduler is running on this machine: started a private demo one (pid $CUPSD_PID)
with the queue "Demo", which holds each job 5 s in printing. In another shell, print to it:
    lp -h $CUPSD_SOCKET -d Demo -t "My document" SOME-FILE.pdf
and watch the record appear in $prefix/jobs/spoolcap.spq. Press P to end the collector.
MSG
fi
"$prefix/bin/x64/Spoolcap"
