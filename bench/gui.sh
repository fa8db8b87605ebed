#!/usr/bin/env bash
# GUI benchmark of the manager's window (prints its figures; it is not a test).
#
#   bench/gui.sh [OPTIONS...]
#
# Builds olm_gui_bench in $OLM_BUILD_DIR (default: build/ of the source tree; configured
# with Ninja when it has no cache yet) and runs it offscreen on SQLite and on a private
# PostgreSQL server that it starts in a temporary folder and stops by process id. What it
# measures, and the options it passes on (--engine, --rows, --runs, --spool-lines), are
# described at the head of bench/gui/main.cpp.
#
# Needs: cmake, ninja, Qt 6 (Widgets, Sql with the SQLite and PostgreSQL drivers, the
# offscreen platform), GoogleTest (the test helpers are built with the tests) and the
# PostgreSQL server binaries. A full run takes several minutes (most of it filling the two
# databases) and about 1 GB in the temporary folder.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/.." && pwd)
build=${OLM_BUILD_DIR:-$src/build}

log=$(mktemp /tmp/olm-bench-gui-build.XXXXXX)
trap 'rm -f "$log"' EXIT
generator=()
[ -f "$build/CMakeCache.txt" ] || generator=(-G Ninja)
if ! { cmake -S "$src" -B "$build" "${generator[@]}" && cmake --build "$build" --target olm_gui_bench -j 2; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "building olm_gui_bench failed" >&2
    exit 1
fi

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
QT_QPA_PLATFORM=offscreen "$build/bench/gui/olm_gui_bench" "$@"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
