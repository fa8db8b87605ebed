#!/usr/bin/env bash
# Reports benchmark (prints its figures; it is not a test).
#
#   bench/reports.sh [OPTIONS...]
#
# Builds olm_reports_bench in $OLM_BUILD_DIR (default: build/ of the source tree; configured
# with Ninja when it has no cache yet) and runs it on SQLite and on a private PostgreSQL
# server that it starts in a temporary folder and stops by process id. What it measures, and
# the options it passes on (--engine, --rows, --repeats), are
# described at the head of bench/reports/main.cpp.
#
# Needs: cmake, ninja, Qt 6 (Widgets, PrintSupport, Sql with the SQLite and PostgreSQL drivers),
# libxlsxwriter, GoogleTest (the test helpers are built with the tests) and the PostgreSQL
# server binaries. A full run takes a few minutes and about 1 GB in the temporary folder.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/.." && pwd)
build=${OLM_BUILD_DIR:-$src/build}

log=$(mktemp /tmp/olm-bench-reports-build.XXXXXX)
trap 'rm -f "$log"' EXIT
generator=()
[ -f "$build/CMakeCache.txt" ] || generator=(-G Ninja)
if ! { cmake -S "$src" -B "$build" "${generator[@]}" && cmake --build "$build" --target olm_reports_bench -j 2; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "building olm_reports_bench failed" >&2
    exit 1
fi

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
"$build/bench/reports/olm_reports_bench" "$@"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
