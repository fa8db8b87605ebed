#!/usr/bin/env bash
# Builds the Debian package of this tree:
#
#   bash scripts/build-deb.sh [OUTDIR]        (default: build/deb)
#
# and leaves olmprintserver_VERSION_ARCH.deb (with its -dbgsym package, which holds the
# debug information that the package's stripped programs lack, and the .changes and
# .buildinfo files) in OUTDIR. The sources are copied to OUTDIR/src first, so the tree
# itself gets no build folders or debhelper files. Run as root, it first installs debhelper
# and what is missing of the package's build dependencies (Build-Depends in debian/control);
# otherwise they must be there already.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" = 0 ]; then
    bash scripts/install-deps.sh deb
    if ! dpkg-checkbuilddeps >/dev/null 2>&1; then
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq
        apt-get build-dep -y -qq ./
    fi
fi
src=$(pwd)
out=${1:-build/deb}
mkdir -p "$out"
out=$(cd "$out" && pwd)

version=$(dpkg-parsechangelog -l debian/changelog -S Version)
work=$out/src/olmprintserver-$version
rm -rf "$out/src"
mkdir -p "$work"

# The files of the tree as they are now, edits not yet committed included; without git (a
# tarball of the sources) everything but the build folders.
if git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    # shellcheck disable=SC2016 # the inner shell's loop variable
    git -C "$src" ls-files -z --cached --others --exclude-standard |
        (cd "$src" && xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' files) |
        tar -C "$src" --null -T - -cf - | tar -C "$work" -xf -
else
    tar -C "$src" --exclude='./build*' --exclude=./out --exclude=./.git -cf - . | tar -C "$work" -xf -
fi

(cd "$work" && dpkg-buildpackage -b -us -uc -j"$(nproc)")

rm -f "$out"/olmprintserver*_"$version"_*
mv "$out"/src/olmprintserver*_"$version"_* "$out"/
rm -rf "$out/src"
ls -1 "$out"/olmprintserver*_"$version"_*.deb
