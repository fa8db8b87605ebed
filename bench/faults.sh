#!/usr/bin/env bash
# Fault benchmark (prints its figures; it is not a test).
#
#   bench/faults.sh [BUILD_DIR | --app APP_FOLDER] [more arguments for tests/faults/faults.py]
#
# Every fault scenario at bench size (300 jobs a run, up to 450 while faults still strike; one
# every 0.2-0.4 s over 4 queues, each held 0-3 s), on SQLite and on PostgreSQL, each run in a pid
# namespace of its own:
# none, the collector killed, the manager stopped and started again, the manager killed with
# its collector and started again 10 s later, cupsd restarted and crashed, PostgreSQL
# restarted and killed, the jobs folder full, the monitoring owner restarted beside a second
# manager, and all of them mixed. Prints per run: jobs cupsd completed, missing, doubled,
# wrong pages (goal: 0, 0, 0 in every row), then the evidence of every row that is not.
# The seed is printed; --seed N repeats a run. BENCH_PARALLEL runs at a time (default 4).
#
# Runs as root. Everything it starts is stopped by process id or ends with its namespace.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/.." && pwd)
where=(--build "$src/build")
if [ $# -gt 0 ]; then
    case $1 in
        --app) where=(--app "${2:?--app needs a folder}"); shift 2 ;;
        -*) ;;
        *) where=(--build "$1"); shift ;;
    esac
fi
exec /usr/bin/python3 "$src/tests/faults/faults.py" "${where[@]}" --scenario all --engine sqlite,postgresql \
    --size bench --jobs 300 --parallel "${BENCH_PARALLEL:-4}" "$@"
