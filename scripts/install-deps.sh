#!/usr/bin/env bash
# Installs every Debian 12 package that building, running and testing the system needs.
set -euo pipefail

packages=(
    # build
    build-essential cmake ninja-build pkg-config clang-format file
    # Qt 6 for the manager and the monitor
    qt6-base-dev qt6-base-dev-tools qt6-translations-l10n libqt6sql6-sqlite libqt6sql6-psql qt6-charts-dev libqt6opengl6-dev
    # spooler layer: CUPS client library, PDF page counting, spooler notifications over D-Bus
    libcups2-dev libqpdf-dev libdbus-1-dev zlib1g-dev
    # page counting: PostScript through Ghostscript, text and images through the queues' own filters
    ghostscript cups-filters
    # the login password's hash
    libsodium-dev
    # spreadsheet export
    libxlsxwriter-dev
    # the Windows builds of the collector
    g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
    # mail: SMTP over libcurl's OpenSSL build
    libcurl4-openssl-dev libssl-dev
    # databases
    sqlite3 libsqlite3-dev postgresql
    # tests: GoogleTest, spreadsheet readers (ssconvert, openpyxl), a private CUPS daemon with its
    # D-Bus notifier, PDF tools
    libgtest-dev googletest gnumeric python3-openpyxl cups-daemon cups-client cups-ipp-utils dbus-daemon qpdf shellcheck
    # the fault test's driver (Debian's python3) and the namespaces, mounts and user switch it uses
    python3 util-linux mount
    # documents through real queues: a PostScript printer's filters and the sample drivers'
    # PPD compiler, a PDF printer's filters, Ghostscript as the reference interpreter, groff
    # to typeset man pages
    ghostscript cups-filters cups-core-drivers cups-ppdc groff
    # reports read back from their PDFs
    poppler-utils
    # tests of the mail sender: a real SMTP server with STARTTLS and AUTH LOGIN, a test CA
    python3-aiosmtpd openssl
    # tests of the windows on a real X server with a real tray host
    xvfb trayer
    # tests of the help pages: an HTML parser for their links, a browser that draws them
    libxml2-dev chromium
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
