#!/usr/bin/env bash
# The Debian package from build to purge, as an administrator meets it:
#
#   run-test.sh BUILD_DIR SOURCE_DIR
#
# builds the package of the tree (scripts/build-deb.sh), judges it with lintian (no errors),
# installs it with apt into a fresh Debian 12 root (debootstrap, no systemd inside), checks
# the layout, the group and the modes, verifies the installed unit, runs the installed
# manager's --service --once and --report against the installed database, upgrades the
# package over itself with a job row, a waiting spool file and an administrator's edit of
# config.ini (all kept), removes it (data kept) and purges it (data gone). The Debian root
# and the packages apt fetched are kept under BUILD_DIR, so repeats only unpack them.
# shellcheck disable=SC2016 # dpkg-query formats and sed scripts, not the shell's
set -euo pipefail

build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
here=$src/tests/package
work=$build/tests/package
cache=$work/cache
root=$work/root
out=$work/deb
mkdir -p "$work" "$cache"

step() { echo "== $(date +%T) $*"; }
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
in_root() { bash "$here/chroot.sh" "$root" "$cache" "$@"; }
# stat inside the root, so that the group's name is the root's own.
mode_of() { in_root stat -c '%a %U %G' "$1"; }
expect_mode() { # PATH "MODE OWNER GROUP"
    local got
    got=$(mode_of "$1") || fail "$1 is missing"
    [ "$got" = "$2" ] || fail "$1 is $got, expected $2"
}
db=/var/lib/olmprintserver/database/OlmPrintServer.db
sql() { in_root sqlite3 -batch -bail "$db" "$1"; }
spool_line() { # JOB DOCUMENT PAGES
    printf '%s|Laser 1|\\\\PC-07|operador3|%s|operador3|NT EMF 1.008|winprint|(null)|Laser 1 PCL 6|%s|131072|07/24/2016|14:03:09|9|2970|2100|N|N|\r\n' "$1" "$2" "$3"
}
unit=/lib/systemd/system/olm-print-server.service
# No systemd runs in the root. For the steps that check what the maintainer scripts ask of
# it, the root looks as if it ran (/run/systemd/system), policy-rc.d allows, and a systemctl
# of the test's own, first on PATH, writes down each call and does nothing else.
systemd_calls=/var/log/olm-systemctl.log
fake_systemd() {
    mkdir -p "$root/run/systemd/system" "$root/opt/olm-test"
    printf '#!/bin/sh\necho "$*" >>%s\nexit 0\n' "$systemd_calls" >"$root/opt/olm-test/systemctl"
    chmod 0755 "$root/opt/olm-test/systemctl"
    printf '#!/bin/sh\nexit 0\n' >"$root/usr/sbin/policy-rc.d"
    : >"$root$systemd_calls"
}
# apt hands dpkg a PATH of its own (DPkg::Path).
fake_path=/opt/olm-test:/usr/sbin:/usr/bin:/sbin:/bin
apt_with_systemd() { in_root env PATH=$fake_path apt-get -o DPkg::Path=$fake_path "$@"; }
service_calls() { grep -E "(^| )olm-print-server(\.service)?( |$)" "$root$systemd_calls" || true; }

step "building the package"
bash "$src/scripts/build-deb.sh" "$out" >"$work/build.log" 2>&1 || {
    tail -40 "$work/build.log" >&2
    fail "the package did not build (log: $work/build.log)"
}
debs=("$out"/olmprintserver_*.deb)
deb=${debs[0]}
changes=$(ls "$out"/olmprintserver_*.changes)
ls -l "$out"

step "lintian"
lintian_status=0
lintian --fail-on error "$changes" >"$work/lintian.log" 2>&1 || lintian_status=$?
grep -v '^running with root privileges' "$work/lintian.log" || true
if [ "$lintian_status" != 0 ] || grep -q '^E:' "$work/lintian.log"; then fail "lintian found errors"; fi

step "the programs are stripped; their debug information is in the -dbgsym package"
dpkg-deb -x "$deb" "$work/unpacked.$$"
for program in usr/lib/olmprintserver/OlmPrintServer usr/lib/olmprintserver/bin/OlmPrintMonitor \
    usr/lib/olmprintserver/bin/x64/Spoolcap usr/lib/olmprintserver/bin/x64/olm-page-count; do
    file -b "$work/unpacked.$$/$program" | grep -q ', stripped' || fail "$program is not stripped"
done
rm -rf "$work/unpacked.$$"
ls "$out"/olmprintserver-dbgsym_*.deb >/dev/null || fail "no -dbgsym package"

step "a fresh Debian 12 root"
bash "$here/debian-root.sh" "$cache" "$root"
cp "$deb" "$root/tmp/"
pkg=/tmp/$(basename "$deb")

step "apt install"
in_root apt-get update -qq
start=$(date +%s)
in_root apt-get install -y -q "$pkg" >"$work/install.log" 2>&1 || {
    tail -40 "$work/install.log" >&2
    fail "apt install failed"
}
echo "apt install took $(($(date +%s) - start)) s"

step "layout, group and modes"
in_root getent group olmprint >/dev/null || fail "no group olmprint"
for dir in jobs database report archive; do
    [ "$(in_root readlink /usr/lib/olmprintserver/$dir)" = /var/lib/olmprintserver/$dir ] ||
        fail "/usr/lib/olmprintserver/$dir does not link to /var/lib/olmprintserver/$dir"
    expect_mode /var/lib/olmprintserver/$dir "2770 root olmprint"
done
[ "$(in_root readlink /usr/lib/olmprintserver/config.ini)" = /etc/olmprintserver/config.ini ] ||
    fail "config.ini does not link to /etc/olmprintserver/config.ini"
expect_mode /etc/olmprintserver/config.ini "660 root olmprint"
expect_mode /etc/olmprintserver "755 root root"
expect_mode /var/lib/olmprintserver "755 root root"
expect_mode "$db" "660 root olmprint"
expect_mode /var/lib/olmprintserver/report/OlmPrintServer_report.rav "660 root olmprint"
expect_mode /usr/lib/olmprintserver/OlmPrintServer "755 root root"
in_root dpkg-query -S /etc/olmprintserver/config.ini >/dev/null 2>&1 &&
    fail "config.ini belongs to the package: an upgrade would replace it"
[ -z "$(in_root dpkg-query -W -f='${Conffiles}' olmprintserver)" ] || fail "the package has conffiles"

step "the unit: installed, not enabled, valid"
[ -f "$root$unit" ] || fail "$unit is missing"
[ ! -e "$root/etc/systemd/system/multi-user.target.wants/olm-print-server.service" ] ||
    fail "the service was enabled at install"
grep -q '^ExecStart=.*/usr/lib/olmprintserver/OlmPrintServer' "$root$unit" ||
    fail "the unit does not start the installed manager"
if grep -q '@[A-Z_]*@' "$root$unit"; then fail "the unit holds a placeholder nothing filled in"; fi
# The unit's Documentation= names manual pages: systemd-analyze asks man, which finds them
# among the installed ones.
verify=$(MANPATH=$root/usr/share/man systemd-analyze verify --root="$root" "$unit" 2>&1) ||
    fail "systemd-analyze verify: $verify"
[ -z "$verify" ] || fail "systemd-analyze verify warns: $verify"

step "OlmPrintServer --service --once imports into the installed database"
spool_line 17 Orcamento.pdf 4 >"$root/var/lib/olmprintserver/jobs/spoolcap.spq"
in_root timeout 120 OlmPrintServer --service --once >"$work/once.log" 2>&1 || {
    cat "$work/once.log" >&2
    fail "--service --once failed"
}
[ "$(sql 'select Usuario_Id, Print_Document, Print_Pages from Impressao')" = "operador3|Orcamento.pdf|4" ] ||
    fail "the job row is not in the database: $(sql 'select * from Impressao')"
[ ! -e "$root/var/lib/olmprintserver/jobs/spoolcap.spq" ] || fail "the imported spool file was left"

step "OlmPrintServer --report writes the PDF"
in_root timeout 120 OlmPrintServer --report Relat_UsuarioR --from 2000-01-01 --to 2099-12-31 --pdf /tmp/report.pdf \
    >"$work/report.log" 2>&1 || {
    cat "$work/report.log" >&2
    fail "--report failed"
}
pdftotext "$root/tmp/report.pdf" - | grep -q operador3 || fail "the report does not name the job's user"

step "upgrade over itself keeps config.ini, the job rows, the archive and the waiting spool file"
# The administrator's edit, a job that waits for the next cycle, a purge's archive, and a
# link a member of the group put where the upgrade writes the report layouts.
in_root sed -i -e 's/^Language=.*/Language=en/' -e '$a SMTP_CAFile=/etc/ssl/certs/company-ca.pem' \
    /etc/olmprintserver/config.ini
cp -p "$root/etc/olmprintserver/config.ini" "$work/config.before"
spool_line 18 Depois.pdf 2 >"$root/var/lib/olmprintserver/jobs/spoolcap.spq"
echo "kept" >"$root/var/lib/olmprintserver/archive/purge-2026.csv"
echo "root's own" >"$root/etc/olm-target"
ln -sfn /etc/olm-target "$root/var/lib/olmprintserver/report/OlmPrintServer_report.rav"
fake_systemd
apt_with_systemd install -y -q --reinstall "$pkg" >"$work/upgrade.log" 2>&1 || {
    tail -40 "$work/upgrade.log" >&2
    fail "the upgrade failed"
}
# A running service is restarted on the new programs, and never stopped before them.
[ "$(service_calls)" = "try-restart olm-print-server.service" ] ||
    fail "at the upgrade, systemctl was asked: $(service_calls)"
cmp -s "$work/config.before" "$root/etc/olmprintserver/config.ini" || fail "config.ini changed at the upgrade"
expect_mode /etc/olmprintserver/config.ini "660 root olmprint"
[ "$(sql 'select count(*) from Impressao')" = 1 ] || fail "the job row did not survive the upgrade"
grep -q '^18|Laser 1|' "$root/var/lib/olmprintserver/jobs/spoolcap.spq" || fail "the waiting spool file was lost"
[ "$(cat "$root/var/lib/olmprintserver/archive/purge-2026.csv")" = kept ] || fail "the archive was lost"
[ "$(cat "$root/etc/olm-target")" = "root's own" ] || fail "the upgrade wrote through a link in report/"
layout=$root/var/lib/olmprintserver/report/OlmPrintServer_report.rav
if [ -L "$layout" ] || ! cmp -s "$layout" "$root/usr/share/olmprintserver/report/OlmPrintServer_report.rav"; then
    fail "the report layouts were not put back"
fi
# The upgraded database still takes the cycle's import: the waiting job arrives.
in_root timeout 120 OlmPrintServer --service --once >"$work/once2.log" 2>&1 || {
    cat "$work/once2.log" >&2
    fail "--service --once failed after the upgrade"
}
[ "$(sql 'select Print_Document from Impressao order by Print_Id')" = "$(printf 'Orcamento.pdf\nDepois.pdf')" ] ||
    fail "after the upgrade the database holds: $(sql 'select Print_Document from Impressao')"

step "remove keeps the data"
cp -p "$root/etc/olmprintserver/config.ini" "$work/config.before"
: >"$root$systemd_calls"
apt_with_systemd remove -y -q olmprintserver >"$work/remove.log" 2>&1 || {
    tail -40 "$work/remove.log" >&2
    fail "apt remove failed"
}
service_calls | grep -qx "stop olm-print-server.service" || fail "remove did not stop the service: $(service_calls)"
[ ! -e "$root/usr/lib/olmprintserver/OlmPrintServer" ] || fail "the programs were left after remove"
cmp -s "$work/config.before" "$root/etc/olmprintserver/config.ini" || fail "config.ini changed at remove"
[ "$(sql 'select count(*) from Impressao')" = 2 ] || fail "the database was lost at remove"
[ "$(cat "$root/var/lib/olmprintserver/archive/purge-2026.csv")" = kept ] || fail "the archive was lost at remove"
[ "$(in_root dpkg-query -W -f='${db:Status-Abbrev}' olmprintserver)" = "rc " ] || fail "not in the state rc after remove"

step "purge removes the data"
in_root apt-get purge -y -q olmprintserver >"$work/purge.log" 2>&1 || {
    tail -40 "$work/purge.log" >&2
    fail "apt purge failed"
}
for gone in /var/lib/olmprintserver /etc/olmprintserver /usr/lib/olmprintserver; do
    if [ -e "$root$gone" ] || [ -L "$root$gone" ]; then fail "$gone is left after purge"; fi
done
in_root dpkg-query -W olmprintserver >/dev/null 2>&1 && fail "the package is still known to dpkg"

step "a new installation after the purge starts and enables nothing"
: >"$root$systemd_calls"
apt_with_systemd install -y -q "$pkg" >"$work/reinstall.log" 2>&1 || {
    tail -40 "$work/reinstall.log" >&2
    fail "installing again after the purge failed"
}
if service_calls | grep -qE "start|enable"; then fail "a fresh installation asked systemctl: $(service_calls)"; fi
[ ! -e "$root/etc/systemd/system/multi-user.target.wants/olm-print-server.service" ] ||
    fail "the service was enabled at install"
[ "$(sql 'select count(*) from Impressao')" = 0 ] || fail "the new installation's database is not a new one"

rm -rf "$root"
step "passed"
