#!/usr/bin/env bash
# Debian package figures (prints them; it is not a test):
#
#   bench/package.sh [WORK_DIR]        (default: build/bench/package)
#
# Builds the package (scripts/build-deb.sh) and prints the time of the build, the size of
# the .deb and of its -dbgsym package, the installed size, and what `apt-get install` of the
# .deb costs in a fresh Debian 12 root (debootstrap --variant=minbase): its time, the
# packages it sets up and the room they take, with the package's Recommends (as
# `apt install ./….deb` does) fetching every dependency from deb.debian.org, then without
# Recommends, then with the dependencies already fetched. Last, the exposure score that
# `systemd-analyze security` gives the installed unit. Run as root; needs network,
# debhelper, debootstrap and systemd-analyze.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/.." && pwd)
work=${1:-$src/build/bench/package}
mkdir -p "$work"
work=$(cd "$work" && pwd)
cache=$work/cache
root=$work/root
in_root() { bash "$src/tests/package/chroot.sh" "$root" "$cache" "$@"; }

start=$(date +%s.%N)
bash "$src/scripts/build-deb.sh" "$work/deb" >"$work/build.log" 2>&1 || {
    tail -40 "$work/build.log" >&2
    exit 1
}
built=$(date +%s.%N)
deb=$(ls "$work"/deb/olmprintserver_*.deb)
dbgsym=$(ls "$work"/deb/olmprintserver-dbgsym_*.deb)

install_once() { # LABEL [APT OPTIONS...]
    local label=$1 t0 t1 count before after
    shift
    bash "$src/tests/package/debian-root.sh" "$cache" "$root"
    cp "$deb" "$root/tmp/"
    in_root apt-get update -qq
    before=$(du -sxk "$root" | cut -f1)
    t0=$(date +%s.%N)
    in_root apt-get install -y -q "$@" "/tmp/$(basename "$deb")" >"$work/install.log" 2>&1 || {
        tail -40 "$work/install.log" >&2
        exit 1
    }
    t1=$(date +%s.%N)
    after=$(du -sxk "$root" | cut -f1)
    count=$(grep -c '^Setting up ' "$work/install.log" || true)
    printf '%-58s %6.1f s, %d packages, +%d MiB on disk\n' "apt install in a fresh root, $label:" \
        "$(awk "BEGIN { print $t1 - $t0 }")" "$count" $(((after - before) / 1024))
}

printf '%-58s %6.1f s\n' "package build (scripts/build-deb.sh):" "$(awk "BEGIN { print $built - $start }")"
printf '%-58s %6d KiB\n' "olmprintserver .deb:" $(($(stat -c %s "$deb") / 1024))
printf '%-58s %6d KiB\n' "olmprintserver-dbgsym .deb:" $(($(stat -c %s "$dbgsym") / 1024))
printf '%-58s %6d KiB\n' "installed size (Installed-Size):" "$(dpkg-deb -f "$deb" Installed-Size)"
rm -rf "$cache/archives"
install_once "fetching every dependency"
printf '%-58s %6d MiB\n' "  the packages fetched:" $(($(du -sk "$cache/archives" | cut -f1) / 1024))
install_once "without Recommends" --no-install-recommends
install_once "dependencies already fetched"
score=$(systemd-analyze security --offline=true --root="$root" olm-print-server.service 2>/dev/null |
    sed -n 's/.*Overall exposure level for olm-print-server.service: //p')
printf '%-58s %s\n' "systemd-analyze security of the unit:" "$score"
rm -rf "$root"
