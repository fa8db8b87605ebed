#!/usr/bin/env bash
# Runs COMMAND as root inside the Debian root ROOT, with /proc, /dev and the kept apt
# packages of CACHE/archives mounted, all in mount and pid namespaces of its own: the
# mounts end with the command, and the programs inside see and end only their own
# processes, never the machine's.
#
#   chroot.sh ROOT CACHE COMMAND [ARGUMENTS...]
set -euo pipefail

[ $# -ge 3 ] || { echo "usage: chroot.sh ROOT CACHE COMMAND [ARGUMENTS...]" >&2; exit 2; }
root=$1
cache=$2
shift 2

# shellcheck disable=SC2016 # expanded by the inner shell
exec unshare --mount --pid --fork --propagation private bash -c '
    set -e
    root=$1 cache=$2
    shift 2
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    mount --bind "$cache/archives" "$root/var/cache/apt/archives"
    exec env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=/run/user/0 \
        chroot "$root" "$@"
' chroot.sh "$root" "$cache" "$@"
