#!/usr/bin/env bash
# systemd-analyze verify on the unit template filled in for an application folder that
# holds a built OlmPrintServer: fails on an error and on any warning about the unit (an
# unknown key is only a warning to systemd, and a typo in a sandboxing setting would
# silently leave the service less confined).
#
#   verify-unit.sh SYSTEMD_ANALYZE TEMPLATE APP_FOLDER WORK_DIR
set -euo pipefail

analyze=$1
template=$2
app=$3
work=$4
mkdir -p "$work"
unit=$work/olm-print-server.service
# The folder of what the service writes is the application folder itself here, as for a
# folder installation.
sed -e "s|@APP_FOLDER@|$app|g" -e "s|@STATE_FOLDER@|$app|g" "$template" >"$unit"
if grep -q '@[A-Z_]*@' "$unit"; then
    echo "FAIL: the unit holds a placeholder that nothing fills in: $(grep -o '@[A-Z_]*@' "$unit" | sort -u)" >&2
    exit 1
fi
# --man=no: the manual pages that Documentation= names are not installed on the machine that
# builds; the package's test checks them against the installed ones.
out=$("$analyze" verify --man=no "$unit" 2>&1) || {
    echo "FAIL: systemd-analyze verify: $out" >&2
    exit 1
}
if [ -n "$out" ]; then
    echo "FAIL: systemd-analyze verify warns: $out" >&2
    exit 1
fi
echo "systemd-analyze verify: $unit is valid"
