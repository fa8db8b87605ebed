#!/usr/bin/env bash
# Unpacks a fresh Debian 12 root (debootstrap --variant=minbase, no systemd inside) into
# ROOT, made once and kept as a tarball in CACHE so that later runs only unpack it:
#
#   debian-root.sh CACHE ROOT
#
# The apt lists come fresh from deb.debian.org each time; the packages apt fetches are kept
# in CACHE/archives, which the caller mounts on the root's apt cache.
set -euo pipefail

cache=$1
root=$2
mirror=${OLM_DEBIAN_MIRROR:-http://deb.debian.org/debian}
tarball=$cache/bookworm-minbase.tar

mkdir -p "$cache/archives/partial"
if [ ! -s "$tarball" ]; then
    fresh=$cache/bootstrap.$$
    rm -rf "$fresh"
    debootstrap --variant=minbase bookworm "$fresh" "$mirror" >"$cache/debootstrap.log" 2>&1 || {
        tail -20 "$cache/debootstrap.log" >&2
        rm -rf "$fresh"
        exit 1
    }
    rm -rf "$fresh"/var/cache/apt/archives/*.deb
    tar -C "$fresh" -cf "$tarball.part" .
    mv -f "$tarball.part" "$tarball"
    rm -rf "$fresh"
fi
rm -rf "$root"
mkdir -p "$root"
tar -C "$root" -xf "$tarball"
# Nothing the packages install may start a daemon in the chroot.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 0755 "$root/usr/sbin/policy-rc.d"
install -d -m 0700 "$root/run/user/0"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
