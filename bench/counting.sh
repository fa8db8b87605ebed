#!/usr/bin/env bash
# Counting benchmark (prints its figures; it is not a test): per document kind, the time
# from the end of a job's printing to the collector's record, the CPU the collector spends
# on it and its peak memory (median and worst), PostScript through an interpreter
# included; then the delay that a 300-page PostScript job adds to the next job's record
# on another queue.
#
#   bench/counting.sh [SPOOLCAP | BUILD_FOLDER] [REPEAT]
#
# Runs as root, in its own process namespace.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/.." && pwd)
exec unshare --pid --fork --mount-proc python3 "$src/tests/documents/counting.py" \
    --repeat "${2:-5}" "${1:-$src/build}"
