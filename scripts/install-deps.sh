#!/usr/bin/env bash
# Installs the Debian 12 packages that the system needs, in two sets:
#
#   install-deps.sh run    what building and running the manager, the collector and the
#                          monitor need (scripts/run.sh)
#   install-deps.sh deb    what building the Debian package needs (scripts/build-deb.sh)
#   install-deps.sh test   all of that, and what the Windows collectors' build and every
#                          test need (scripts/test.sh); the default
#
# Only the missing packages are fetched; nothing is fetched when all are there.
set -euo pipefail

mode=${1:-test}
case "$mode" in
    run | deb | test) ;;
    *)
        echo "usage: install-deps.sh [run|deb|test]" >&2
        exit 2
        ;;
esac

# Building the native programs, their language files, help pages and database.
build=(
    build-essential cmake ninja-build pkg-config
    # Qt 6 for the manager and the monitor, its charts and their OpenGL view
    qt6-base-dev qt6-base-dev-tools qt6-charts-dev libqt6opengl6-dev
    # spooler layer: CUPS client library, PDF page counting, spooler notifications over D-Bus
    libcups2-dev libqpdf-dev libdbus-1-dev zlib1g-dev
    # the login password's hash
    libsodium-dev
    # spreadsheet export
    libxlsxwriter-dev
    # mail: SMTP over libcurl's OpenSSL build
    libcurl4-openssl-dev libssl-dev
    # SQLite, and its shell, which creates the shipped database at install time
    libsqlite3-dev sqlite3
    # the service tells systemd it is ready, feeds its watchdog and says when it stops
    libsystemd-dev
    # the menu icons, rendered from their SVG pictures into the freedesktop sizes
    librsvg2-bin
)

# Running them: what the programs load or start at run time, and what run.sh itself uses.
run=(
    # Qt's own texts in pt_BR and es, the database drivers of both kinds of database
    qt6-translations-l10n libqt6sql6-sqlite libqt6sql6-psql
    # page counting: PostScript through Ghostscript, text and images through the queues' own filters
    ghostscript cups-filters
    # run.sh asks the scheduler whether it runs (lpstat) and adds the demo queue (lpadmin);
    # with no scheduler running it starts a private one with its own D-Bus notifier
    cups-client cups-daemon dbus-daemon
    # upgrade-db.sh and create-postgres-db.sh against a PostgreSQL database
    postgresql-client
    # sd_notify for the service's readiness and watchdog
    libsystemd0
)

# Building the Debian package: debhelper's dh with the cmake build system, on top of the build
# set (which is the package's build dependencies, debian/control).
deb=(
    debhelper
)

# Testing: the Windows collectors' build and what the tests start or read back.
test=(
    # formatting and the file-type checks of the builds
    clang-format file
    # the Windows builds of the collector
    g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
    # GoogleTest
    libgtest-dev googletest
    # a real PostgreSQL server that the database tests start on their own data folder
    postgresql
    # spreadsheet readers for the export tests (ssconvert, openpyxl)
    gnumeric python3-openpyxl
    # a private CUPS daemon and its IPP tools, PDF tools
    cups-ipp-utils qpdf
    # the scripts' lint
    shellcheck
    # the fault test's driver (Debian's python3) and the namespaces, mounts and user switch it
    # uses; gdb reads the stacks of a manager that aborted from its core
    python3 util-linux mount gdb
    # documents through real queues: the sample drivers' PPD compiler, groff to typeset man pages
    cups-core-drivers cups-ppdc groff
    # reports read back from their PDFs
    poppler-utils
    # the service unit checked (systemd-analyze verify, its system-call groups) and its
    # sandbox rebuilt for a test run: seccomp filters from Python
    systemd python3-seccomp
    # tests of the mail sender: a real SMTP server with STARTTLS and AUTH LOGIN, a test CA
    python3-aiosmtpd openssl
    # tests of the windows on a real X server with a real tray host
    xvfb trayer
    # tests of the help pages: an HTML parser for their links, a browser that draws them
    libxml2-dev chromium
    # the package's test: lintian judges it, debootstrap makes the fresh Debian 12 root it is
    # installed into, systemd-analyze verifies the unit
    lintian debootstrap systemd
    # tests of the menu entries, the AppStream metadata and the manual pages with the tools
    # distributions judge them by (desktop-file-validate, appstreamcli, man and lexgrog)
    desktop-file-utils appstream man-db
    # tests of the users' full names: a user database of their own served through NSS
    libnss-wrapper
)

case "$mode" in
    run) packages=("${build[@]}" "${run[@]}") ;;
    deb) packages=("${build[@]}" "${deb[@]}") ;;
    test) packages=("${build[@]}" "${run[@]}" "${deb[@]}" "${test[@]}") ;;
esac

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
