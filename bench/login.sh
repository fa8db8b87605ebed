#!/usr/bin/env bash
# Login benchmark (prints its figures; it is not a test): one password check against the
# stored hash, goal 100 to 500 ms.
#
#   bench/login.sh [RUNS]
#
# Builds olm_login_bench in $OLM_BUILD_DIR (default: build/ of the source tree; configured
# with Ninja when it has no cache yet) and runs it. Needs cmake, ninja, Qt 6 Core and Sql,
# libsodium.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/.." && pwd)
build=${OLM_BUILD_DIR:-$src/build}

log=$(mktemp /tmp/olm-bench-login-build.XXXXXX)
trap 'rm -f "$log"' EXIT
generator=()
[ -f "$build/CMakeCache.txt" ] || generator=(-G Ninja)
if ! { cmake -S "$src" -B "$build" "${generator[@]}" && cmake --build "$build" --target olm_login_bench -j 2; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "building olm_login_bench failed" >&2
    exit 1
fi

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
"$build/bench/login/olm_login_bench" "$@"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
