#!/usr/bin/env bash
# Collector benchmark (prints its figures; it is not a test).
#
#   bench/collector.sh [SPOOLCAP] [IDLE_SECONDS]
#
# 1. Idle cost: a private cupsd with 4 idle queues and Spoolcap watching them for
#    IDLE_SECONDS (default 30): CPU used by Spoolcap and by cupsd, in % of one core.
#    Goal: together under 1 %.
# 2. Bursts: 50 jobs spread over the 4 queues, each held 200 ms in processing, then 200 jobs
#    held 0 s (a fast printer: a job can start and finish between two looks). Goal: one
#    record per job, none twice, none missed.
#
# Runs as root (cupsd needs it). Everything it starts is stopped by process id.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/.." && pwd)
spoolcap=${1:-$src/build/collector/Spoolcap}
idle=${2:-30}
[ -x "$spoolcap" ] || { echo "no Spoolcap at $spoolcap (build first)" >&2; exit 1; }

work=$(mktemp -d /tmp/olm-bench-collector.XXXXXX)
chmod 0755 "$work"
app=$work/app
mkdir -p "$app/bin/x64" "$app/jobs"
cp "$spoolcap" "$app/bin/x64/Spoolcap"
spool=$app/jobs/spoolcap.spq

spoolcap_pid=
cleanup() {
    set +e
    if [ -n "$spoolcap_pid" ]; then
        kill "$spoolcap_pid" 2>/dev/null
        wait "$spoolcap_pid" 2>/dev/null
    fi
    bash "$src/tests/cups/private-cupsd.sh" stop "$work/cups" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

eval "$(bash "$src/tests/cups/private-cupsd.sh" start "$work/cups" | grep -E '^[A-Z_]+=' | sed 's/^/export /')"
for q in 1 2 3 4; do
    lpadmin -h "$CUPSD_SOCKET" -p "Bench$q" -E -v holdsink:/0
done

# The collector talks to cupsd over its domain socket, as root, like on a print server.
CUPS_SERVER=$CUPSD_SOCKET "$app/bin/x64/Spoolcap" </dev/null >"$work/spoolcap.log" 2>&1 &
spoolcap_pid=$!

ticks() { # utime + stime of a process, in clock ticks
    awk '{ print $14 + $15 }' "/proc/$1/stat"
}
hz=$(getconf CLK_TCK)

sleep 3 # let it enumerate, open the queues and subscribe
s0=$(ticks "$spoolcap_pid")
c0=$(ticks "$CUPSD_PID")
t0=$(date +%s.%N)
sleep "$idle"
s1=$(ticks "$spoolcap_pid")
c1=$(ticks "$CUPSD_PID")
t1=$(date +%s.%N)

awk -v s="$((s1 - s0))" -v c="$((c1 - c0))" -v hz="$hz" -v t0="$t0" -v t1="$t1" 'BEGIN {
    secs = t1 - t0
    sp = 100 * s / hz / secs
    cu = 100 * c / hz / secs
    printf "idle, 4 queues, %.1f s: Spoolcap %.3f %% of one core, cupsd %.3f %%, together %.3f %% (goal < 1 %%)\n", secs, sp, cu, sp + cu
}'

printf '%%!PS-Adobe-3.0\n%%%%Pages: 1\n%%%%EndComments\nshowpage\n%%%%EOF\n' >"$work/page.ps"

# burst LABEL COUNT HOLD: COUNT jobs spread over the 4 queues, each held HOLD seconds in
# processing, submitted as fast as lp allows; then counts the records of those jobs.
burst() {
    local label=$1 count=$2 hold=$3 n q out ids=()
    local before
    before=$(grep -c . "$spool" 2>/dev/null || true)
    for n in $(seq 1 "$count"); do
        q=$(((n - 1) % 4 + 1))
        out=$(lp -h "$CUPSD_SOCKET" -d "Bench$q" -t "$label-$n" -o hold-seconds="$hold" "$work/page.ps")
        ids+=("$(sed -n 's/.*Bench[0-9]-\([0-9]*\).*/\1/p' <<<"$out")")
    done
    local start end
    start=$(date +%s.%N)
    for _ in $(seq 1 600); do
        [ -z "$(lpstat -h "$CUPSD_SOCKET" -o 2>/dev/null)" ] && break
        sleep 0.1
    done
    end=$(date +%s.%N)
    # The collector looks at least every fallback interval (5 s) even without a signal.
    sleep 6
    local recorded total distinct missed=0 id
    recorded=$(tail -n +"$((before + 1))" "$spool" 2>/dev/null | cut -d'|' -f1 | sort -n)
    total=$(grep -c . <<<"$recorded" || true)
    distinct=$(sort -u <<<"$recorded" | grep -c . || true)
    for id in "${ids[@]}"; do
        grep -qx "$id" <<<"$recorded" || missed=$((missed + 1))
    done
    awk -v b0="$start" -v b1="$end" -v l="$label" 'BEGIN { printf "%s: queues drained in %.1f s after the last submission\n", l, b1 - b0 }'
    echo "$label: $count jobs held $hold s submitted, $total records, $distinct distinct, $((total - distinct)) twice, $missed missed (goal: $count, $count, 0, 0)"
}

burst burst-200ms 50 0.2
burst burst-0s 200 0
