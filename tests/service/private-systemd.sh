#!/bin/sh
# Runs PROGRAM as root with systemd's unit folder and systemctl of a test's own:
#
#   private-systemd.sh UNIT_DIR SYSTEMCTL PROGRAM [ARGUMENTS...]
#
# The service scripts take nothing from their environment when they run as root, so a test
# cannot point them elsewhere that way: PROGRAM runs in a mount namespace of its own where
# UNIT_DIR is mounted over /etc/systemd/system and SYSTEMCTL over /usr/bin/systemctl. Nothing
# outside that namespace sees either mount, so the machine's systemd and the other tests are
# untouched. Needs root (CAP_SYS_ADMIN) and unshare (util-linux).
set -eu

[ $# -ge 3 ] || { echo "usage: private-systemd.sh UNIT_DIR SYSTEMCTL PROGRAM [ARGUMENTS...]" >&2; exit 2; }
[ "$(id -u)" = 0 ] || { echo "private-systemd.sh: needs root" >&2; exit 2; }

# shellcheck disable=SC2016 # expanded by the inner shell
exec unshare --mount --propagation private sh -c '
    set -eu
    mount --bind "$1" /etc/systemd/system
    mount --bind "$2" /usr/bin/systemctl
    shift 2
    exec "$@"
' private-systemd "$@"
