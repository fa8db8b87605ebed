#!/usr/bin/env bash
# Installs what is needed, builds everything (natively and the Windows collectors) and runs
# every test. Run as root on Debian 12: the tests start their own CUPS, D-Bus and PostgreSQL.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh test

# The tests on explicitly: run.sh builds the same folder without them.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOLM_WARNINGS_AS_ERRORS=ON -DOLM_BUILD_TESTS=ON
cmake --build build -j"$(nproc)"
bash scripts/build-windows.sh build/windows

ctest --test-dir build --output-on-failure --timeout 600
