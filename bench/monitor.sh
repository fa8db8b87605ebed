#!/usr/bin/env bash
# Queue monitor benchmark (prints its figures; it is not a test).
#
#   bench/monitor.sh [--only idle|latency|memory|close] [--signals delivered|lost|none] [--seconds N]
#                     [--history N] [--jobs N]
#
# Builds olm_monitor_bench in $OLM_BUILD_DIR (default: build/ of the source tree) and runs it
# with the window on a private X server (Xvfb) that it starts and stops by process id; the
# benchmark starts its own private cupsd instances. What it measures is described at the
# head of bench/monitor/main.cpp. Must run as root (cupsd) with ipptool installed. A full run
# takes about twenty-five minutes, most of it the run without a bus (each job waits for the
# next look).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/.." && pwd)
build=${OLM_BUILD_DIR:-$src/build}

log=$(mktemp /tmp/olm-bench-monitor-build.XXXXXX)
xvfb_pid=
cleanup() {
    rm -f "$log"
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
generator=()
[ -f "$build/CMakeCache.txt" ] || generator=(-G Ninja)
if ! { cmake -S "$src" -B "$build" "${generator[@]}" && cmake --build "$build" --target olm_monitor_bench -j 2; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "building olm_monitor_bench failed" >&2
    exit 1
fi

# Xvfb writes the display it chose to the descriptor it is given.
displayfile=$(mktemp /tmp/olm-bench-monitor-display.XXXXXX)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$displayfile" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$displayfile" ] && break
    sleep 0.1
done
display=$(cat "$displayfile")
rm -f "$displayfile"
[ -n "$display" ] || { echo "Xvfb did not start (package xvfb)" >&2; exit 1; }

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$build/bench/monitor/olm_monitor_bench" "$@"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
