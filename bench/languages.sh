#!/usr/bin/env bash
# Benchmark of the interface language (prints its figures; it is not a test).
#
#   bench/languages.sh [--runs N]
#
# Builds olm_languages_bench in $OLM_BUILD_DIR (default: build/ of the source tree;
# configured with Ninja when it has no cache yet) and runs it offscreen: translating the
# main window and a whole language switch, each per language. What it measures is described
# at the head of bench/languages/main.cpp.
#
# Needs: cmake, ninja, Qt 6 (Widgets, Sql with the SQLite driver, the offscreen platform,
# qt6-translations-l10n) and GoogleTest (the test helpers are built with the tests).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/.." && pwd)
build=${OLM_BUILD_DIR:-$src/build}

log=$(mktemp /tmp/olm-bench-languages-build.XXXXXX)
trap 'rm -f "$log"' EXIT
generator=()
[ -f "$build/CMakeCache.txt" ] || generator=(-G Ninja)
if ! { cmake -S "$src" -B "$build" "${generator[@]}" && cmake --build "$build" --target olm_languages_bench -j 2; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "building olm_languages_bench failed" >&2
    exit 1
fi

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
QT_QPA_PLATFORM=offscreen "$build/bench/languages/olm_languages_bench" "$@"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
