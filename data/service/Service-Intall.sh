#!/bin/bash -p
# Installs OlmPrintServer as the systemd service olm-print-server.service for the application
# folder this script stands in (it lives in bin/x64 or bin/x86 of that folder), enables it at
# boot and starts it. Installing again, from this folder or from another one, replaces the
# unit and restarts the service. Needs root: the manager starts it through pkexec or sudo.
#
# Run without root's rights, OLM_SYSTEMD_UNIT_DIR (default /etc/systemd/system) and
# OLM_SYSTEMCTL (default systemctl) point the script elsewhere, for packaging. Run as root
# (directly, through pkexec or through sudo) it takes nothing from its environment that
# steers it: the unit goes to systemd's own folder and systemctl, like every other program
# it runs, comes from the system's folders. Whoever set the environment may not be the
# administrator, and root must not write or run where they chose. (bash -p: no functions,
# BASH_ENV or CDPATH from the environment either.)

set -euo pipefail
shopt -u patsub_replacement 2>/dev/null || true

die() {
    echo "Service-Intall.sh: $*" >&2
    exit 1
}

# Before any program runs: as root, even dirname comes from the system's folders.
if [ "$EUID" -eq 0 ]; then
    PATH=/usr/sbin:/usr/bin:/sbin:/bin
    export PATH
    unset CDPATH BASH_ENV ENV
    if [ -n "${OLM_SYSTEMD_UNIT_DIR:-}${OLM_SYSTEMCTL:-}" ]; then
        echo "Service-Intall.sh: running as root: OLM_SYSTEMD_UNIT_DIR and OLM_SYSTEMCTL are ignored" >&2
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
template=$script_dir/$unit_name

[ -r "$template" ] || die "the unit template $template is missing"
[ -x "$app_folder/OlmPrintServer" ] || die "$app_folder/OlmPrintServer is missing: this script must stay in bin/x64 or bin/x86 of the application folder"
[ -f "$app_folder/config.ini" ] || die "$app_folder/config.ini is missing"
command -v "$systemctl" >/dev/null || die "$systemctl not found: the service needs systemd"
if [ ! -d "$unit_dir" ] || [ ! -w "$unit_dir" ]; then
    die "cannot write to $unit_dir: run this script as root"
fi

# systemd refuses a program path with a backslash, a double quote or a control character.
case $app_folder in
    *[\\\"]* | *[[:cntrl:]]*) die "the application folder name holds a character systemd cannot take (\\, \" or a control character): $app_folder" ;;
esac
# In a unit file "%" starts a specifier. ("$" needs nothing: systemd does not expand
# variables in the program path.)
folder=${app_folder//%/%%}

unit_text=$(<"$template")
unit_text=${unit_text//@APP_FOLDER@/"$folder"}
# What the service writes lives in the application folder of this installation.
unit_text=${unit_text//@STATE_FOLDER@/"$folder"}

# Written beside its final name and renamed, so systemd never reads half a unit.
part=$(mktemp "$unit_dir/.$unit_name.XXXXXX")
trap 'rm -f -- "$part"' EXIT
printf '%s\n' "$unit_text" >"$part"
chmod 0644 "$part"
mv -f -- "$part" "$unit_dir/$unit_name"
trap - EXIT

"$systemctl" daemon-reload
"$systemctl" enable "$unit_name"
# restart also starts it, and makes an earlier installation's running service take the new unit.
"$systemctl" restart "$unit_name"
echo "OlmPrintServer service installed and started for $app_folder"
