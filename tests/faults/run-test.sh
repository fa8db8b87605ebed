#!/usr/bin/env bash
# The fault test of the test command: the mixed scenario on SQLite and PostgreSQL at once,
# at test size (a few minutes). Installs what the driver needs first.
#
#   run-test.sh BUILD_DIR [more arguments for faults.py]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: run-test.sh BUILD_DIR}
shift
bash "$here/../../scripts/install-deps.sh"
exec /usr/bin/python3 "$here/faults.py" --build "$build" --scenario mixed --engine sqlite,postgresql \
    --size test --parallel 2 "$@"
