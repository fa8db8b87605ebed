#!/usr/bin/env bash
# Debian package figures (prints them; it is not a test):
#
#   bench/package.sh [WORK_DIR]        (default: build/bench/package)
#
# Builds the package (scripts/build-deb.sh) and prints the time of the build, the size of
# the .deb and of its -dbgsym package, the installed size, and the time `apt-get install`
# of the .deb takes in a fresh Debian 12 root (debootstrap --variant=minbase, with the
# package's Recommends, as `apt install ./….deb` does): once fetching every dependency from
# deb.debian.org, once with them already fetched. Then the exposure score that
# `systemd-analyze security` gives the installed unit. Run as root; needs network, debhelper,
# debootstrap and systemd-analyze.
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

install_once() { # LABEL
    bash "$src/tests/package/debian-root.sh" "$cache" "$root"
    cp "$deb" "$root/tmp/"
    in_root apt-get update -qq
    local t0 t1 count
    t0=$(date +%s.%N)
    in_root apt-get install -y -q "/tmp/$(basename "$deb")" >"$work/install.log" 2>&1 || {
        tail -40 "$work/install.log" >&2
        exit 1
    }
    t1=$(date +%s.%N)
    count=$(grep -c '^Setting up ' "$work/install.log" || true)
    printf '%-44s %6.1f s  (%d packages set up)\n' "apt install in a fresh root, $1:" "$(awk "BEGIN { print $t1 - $t0 }")" "$count"
}

printf '%-44s %6.1f s\n' "package build (scripts/build-deb.sh):" "$(awk "BEGIN { print $built - $start }")"
printf '%-44s %6d KiB\n' "olmprintserver .deb:" $(($(stat -c %s "$deb") / 1024))
printf '%-44s %6d KiB\n' "olmprintserver-dbgsym .deb:" $(($(stat -c %s "$dbgsym") / 1024))
printf '%-44s %6d KiB\n' "installed size (Installed-Size):" "$(dpkg-deb -f "$deb" Installed-Size)"
rm -rf "$cache/archives"
install_once "fetching every dependency"
downloaded=$(du -sk "$cache/archives" | cut -f1)
printf '%-44s %6d MiB\n' "  dependencies fetched:" $((downloaded / 1024))
install_once "dependencies already fetched"
printf '%-44s %6d MiB\n' "  fresh root after the install:" $(($(du -sxk "$root" | cut -f1) / 1024))
score=$(systemd-analyze security --offline=true --root="$root" olm-print-server.service 2>/dev/null |
    sed -n 's/.*Overall exposure level for olm-print-server.service: //p')
printf '%-44s %s\n' "systemd-analyze security of the unit:" "$score"
rm -rf "$root"
