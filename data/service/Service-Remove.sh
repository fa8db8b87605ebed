#!/bin/bash -p
# Stops, disables and removes the systemd service olm-print-server.service that
# Service-Intall.sh installed for the application folder this script stands in (it lives in
# bin/x64 or bin/x86 of that folder). A service installed from another folder is left alone.
# Needs root: the manager starts it through pkexec or sudo.
#
# Run without root's rights, OLM_SYSTEMD_UNIT_DIR (default /etc/systemd/system) and
# OLM_SYSTEMCTL (default systemctl) point the script elsewhere, for packaging. Run as root
# (directly, through pkexec or through sudo) it takes nothing from its environment that
# steers it: the unit goes to systemd's own folder and systemctl, like every other program
# it runs, comes from the system's folders. Whoever set the environment may not be the
# administrator, and root must not write or run where they chose. (bash -p: no functions,
# BASH_ENV or CDPATH from the environment either.)

set -euo pipefail

die() {
    echo "Service-Remove.sh: $*" >&2
    exit 1
}

# Before any program runs: as root, even dirname comes from the system's folders.
if [ "$EUID" -eq 0 ]; then
    PATH=/usr/sbin:/usr/bin:/sbin:/bin
    export PATH
    unset CDPATH BASH_ENV ENV
    if [ -n "${OLM_SYSTEMD_UNIT_DIR:-}${OLM_SYSTEMCTL:-}" ]; then
        echo "Service-Remove.sh: running as root: OLM_SYSTEMD_UNIT_DIR and OLM_SYSTEMCTL are ignored" >&2
    fi
    unit_dir=/etc/systemd/system
    systemctl=systemctl
else
    unit_dir=${OLM_SYSTEMD_UNIT_DIR:-/etc/systemd/system}
    systemctl=${OLM_SYSTEMCTL:-systemctl}
fi

unit_name=olm-print-server.service
script_dir=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")" && pwd -P)
app_folder=$(cd -- "$script_dir/../.." && pwd -P)
unit=$unit_dir/$unit_name

if [ ! -e "$unit" ]; then
    echo "The OlmPrintServer service is not installed ($unit does not exist)"
    exit 0
fi
command -v "$systemctl" >/dev/null || die "$systemctl not found: the service needs systemd"
[ -w "$unit_dir" ] || die "cannot write to $unit_dir: run this script as root"

# The unit names its folder, escaped as Service-Intall.sh wrote it.
expected="WorkingDirectory=${app_folder//%/%%}"
installed=$(grep -m1 '^WorkingDirectory=' "$unit" || true)
if [ "$installed" != "$expected" ]; then
    die "the installed service belongs to another application folder (${installed#WorkingDirectory=}); run the Service-Remove.sh of that folder"
fi

"$systemctl" stop "$unit_name"
"$systemctl" disable "$unit_name"
rm -f -- "$unit"
"$systemctl" daemon-reload
"$systemctl" reset-failed "$unit_name" 2>/dev/null || true
echo "OlmPrintServer service stopped and removed for $app_folder"
