#!/usr/bin/env bash
# Documents benchmark (prints its figures; it is not a test): every odd, hostile and real
# document of tests/documents through a PostScript driver queue, a PDF printer queue and a
# raw queue of a private cupsd, with copies, page ranges, number-up, duplex and paper; each
# record of the collector compared with what the queue printed. One table per run: cupsd
# keeping the documents of ended jobs, then cupsd deleting them when the job ends.
#
#   bench/documents.sh [SPOOLCAP | BUILD_FOLDER]
#
# Runs as root, each run in its own process namespace (so that nothing it starts can
# reach another collector of this machine). Goal: every record exact.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/.." && pwd)
spoolcap=${1:-$src/build}
status=0
for files in Yes No; do
    echo "== PreserveJobFiles $files"
    unshare --pid --fork --mount-proc python3 "$src/tests/documents/documents.py" --set full \
        --job-files "$files" "$spoolcap" || status=1
    echo
done
exit $status
