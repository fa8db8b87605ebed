#!/bin/bash
# A private cupsd on loopback for tests, with its own configuration, spool, logs and a
# private D-Bus system bus for its notifier. Everything lives in one folder; nothing of
# the machine's own CUPS installation is touched.
#
#   private-cupsd.sh start DIR
#       Creates DIR (or uses the empty folder DIR), starts dbus-daemon and cupsd, waits
#       until cupsd answers on its domain socket and on 127.0.0.1:PORT (checking that the
#       port is really held by this cupsd), installs the test backend "holdsink" and
#       prints NAME=VALUE lines for a client:
#         CUPS_SERVER, CUPSD_SOCKET, CUPSD_PORT, CUPSD_PID, DBUS_PID,
#         DBUS_SYSTEM_BUS_ADDRESS, CUPSD_DIR
#       Queues use the device URI "holdsink:/N": each job stays in processing N seconds
#       (0 when the URI names none); a job option "-o hold-seconds=N" overrides it, and
#       "-o report-pages=N" makes the backend report N pages printed ("-o page-seconds=S":
#       one every S seconds, as a slow printer would). Each job that the
#       backend ends (not a cancelled one) is noted in DIR/ended/jobs as "ID SECONDS TITLE", the
#       time since the epoch.
#       With PRIVATE_CUPSD_HISTORY=No in the environment, cupsd keeps no finished jobs;
#       with PRIVATE_CUPSD_JOB_FILES=No, it keeps no documents of finished jobs; with
#       PRIVATE_CUPSD_PRIVATE_ACCESS=default and PRIVATE_CUPSD_PRIVATE_VALUES=default, it hides
#       the names of other users' jobs as a stock cupsd does.
#   private-cupsd.sh restart DIR [fresh]
#       Stops the cupsd of DIR and starts it again with the same configuration, state and
#       port (the bus stays up); prints CUPSD_PID=… of the new one. With "fresh" it comes
#       back without its jobs (spool and job cache emptied, the queues kept): it numbers
#       jobs from 1 again.
#   private-cupsd.sh stop-cupsd DIR
#       Stops only the cupsd of DIR (the bus stays up); "restart DIR" starts it again.
#   private-cupsd.sh stop DIR
#       Stops the cupsd and dbus-daemon started for DIR, by their process ids.
#
# Must run as root: cupsd refuses to start otherwise, and it runs its children as "lp".

set -u

die() {
    echo "private-cupsd: $*" >&2
    exit 1
}

# True while the process runs (an exited one that nobody reaped yet does not count).
alive() {
    local state
    state=$(awk '{ print $3 }' /proc/"$1"/stat 2>/dev/null) || return 1
    [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ]
}

# Sends SIGTERM, waits up to 5 s, then SIGKILL; only the given pid.
stop_pid() {
    local pid=$1
    [ -n "$pid" ] || return 0
    alive "$pid" || return 0
    kill -TERM "$pid" 2>/dev/null
    kill -CONT "$pid" 2>/dev/null
    for _ in $(seq 1 50); do
        alive "$pid" || return 0
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null
    return 0
}

# True when the TCP listen socket on 127.0.0.1:$2 belongs to process $1: the inode of the
# socket in /proc/net/tcp must be one of the process's open descriptors.
port_owned_by() {
    local pid=$1 port=$2 hexport inode fd
    hexport=$(printf '%04X' "$port")
    # local_address 0100007F:PORT, state 0A (LISTEN); column 10 is the inode.
    for inode in $(awk -v p="0100007F:$hexport" '$2 == p && $4 == "0A" { print $10 }' /proc/net/tcp); do
        for fd in /proc/"$pid"/fd/*; do
            [ "$(readlink "$fd" 2>/dev/null)" = "socket:[$inode]" ] && return 0
        done
    done
    return 1
}

# True when every TCP listen socket on port $2 belongs to process $1: cupsd listens with
# SO_REUSEPORT, so a second cupsd could bind the same port and take half of the connections.
port_only_owned_by() {
    local pid=$1 port=$2 hexport inode fd mine
    hexport=$(printf '%04X' "$port")
    for inode in $(awk -v p=":$hexport" 'NR > 1 && substr($2, length($2) - 4) == p && $4 == "0A" { print $10 }' \
        /proc/net/tcp /proc/net/tcp6); do
        mine=
        for fd in /proc/"$pid"/fd/*; do
            [ "$(readlink "$fd" 2>/dev/null)" = "socket:[$inode]" ] && mine=1 && break
        done
        [ -n "$mine" ] || return 1
    done
    return 0
}

# Port choice and cupsd's start are serialised between the private servers of this machine
# (a lock file), so that two of them never pick the same port at once.
lock_ports() {
    exec 9>>/tmp/olm-private-cupsd.lock || die "cannot open the port lock"
    flock -w 120 9 || die "the port lock stays taken"
}
unlock_ports() {
    flock -u 9
    exec 9>&-
}
# A port stays reserved for its server until "stop", also while its cupsd is stopped or
# restarting, so that no other server starts on it meanwhile.
PORTS=/tmp/olm-private-cupsd.ports

port_in_use() {
    local hexport
    hexport=$(printf '%04X' "$1")
    awk -v p=":$hexport" 'NR > 1 && substr($2, length($2) - 4) == p { found = 1 } END { exit !found }' \
        /proc/net/tcp /proc/net/tcp6
}

write_backend() {
    cat >"$1" <<'EOF'
#!/bin/sh
# holdsink: swallows the job data and keeps the job in processing for N seconds.
# N comes from the job option hold-seconds=N, else from the device URI holdsink:/N.
if [ $# -eq 0 ]; then
    echo 'direct holdsink "Unknown" "Test sink that holds each job"'
    exit 0
fi
hold=${DEVICE_URI#holdsink:}
hold=${hold#/}
hold=${hold#/}
pages=0
gap=0
for opt in $5; do
    case "$opt" in
        hold-seconds=*) hold=${opt#hold-seconds=} ;;
        report-pages=*) pages=${opt#report-pages=} ;;
        page-seconds=*) gap=${opt#page-seconds=} ;;
    esac
done
case "$hold" in
    '' | *[!0-9.]*) hold=0 ;;
esac
if [ $# -ge 6 ]; then
    cat "$6" >/dev/null
else
    cat >/dev/null
fi
# Pages reported as printed (job-impressions-completed), as a printer driver would.
case "$pages" in
    '' | *[!0-9]*) pages=0 ;;
esac
case "$gap" in
    '' | *[!0-9.]*) gap=0 ;;
esac
i=1
while [ "$i" -le "$pages" ]; do
    [ "$gap" = 0 ] || sleep "$gap"
    echo "PAGE: $i 1" >&2
    i=$((i + 1))
done
# The job's end is noted (job id, the time in seconds since the epoch, then the job's title
# with every character but letters, digits, dot, dash and underscore as "_") when the hold
# runs out; a cancelled job is ended by SIGTERM and noted nowhere. The title tells two jobs
# of one id apart (cupsd hands ids out again after a crash).
sleep "$hold" &
child=$!
trap 'kill "$child" 2>/dev/null; exit 1' TERM INT
wait "$child" || exit 1
printf '%s %s %s\n' "$1" "$(date +%s.%N)" "$(printf '%s' "$3" | tr -c 'A-Za-z0-9._-' '_')" >>"@ENDED@/jobs" 2>/dev/null
exit 0
EOF
    sed -i "s|@ENDED@|$2|" "$1"
    chmod 0755 "$1"
}

start() {
    local dir=$1
    [ "$(id -u)" = 0 ] || die "must run as root (cupsd runs its children as lp)"
    command -v cupsd >/dev/null || die "cupsd not found (package cups-daemon)"
    command -v dbus-daemon >/dev/null || die "dbus-daemon not found (package dbus-daemon)"
    command -v lpstat >/dev/null || die "lpstat not found (package cups-client)"
    [ -x /usr/lib/cups/daemon/cups-exec ] || die "/usr/lib/cups/daemon/cups-exec missing"

    mkdir -p "$dir" || die "cannot create $dir"
    dir=$(cd "$dir" && pwd) || die "cannot enter $dir"
    [ -z "$(ls -A "$dir")" ] || die "$dir is not empty"
    # cupsd's children run as lp and must reach the backend and the spool through every
    # folder on the way.
    chmod 0755 "$dir"
    local p=$dir
    while [ "$p" != / ]; do
        p=$(dirname "$p")
        [ -x "$p" ] || die "$p is not traversable"
    done

    mkdir -p "$dir"/{etc/ppd,etc/ssl,spool/tmp,cache,run/certs,log,bin/backend,dbus}
    chmod 0755 "$dir"/etc "$dir"/bin "$dir"/bin/backend "$dir"/dbus "$dir"/log
    chmod 0710 "$dir"/spool
    chgrp lp "$dir"/spool
    chmod 1770 "$dir"/spool/tmp
    chgrp lp "$dir"/spool/tmp "$dir"/cache
    chmod 0770 "$dir"/cache
    chmod 0755 "$dir"/run
    local sub
    for sub in daemon filter cgi-bin monitor driver notifier; do
        if [ -d /usr/lib/cups/$sub ]; then
            ln -s /usr/lib/cups/$sub "$dir"/bin/$sub
        else
            mkdir "$dir"/bin/$sub
        fi
    done
    # Where the backend (running as lp) notes the jobs it ended.
    mkdir -p "$dir"/ended
    chmod 1777 "$dir"/ended
    write_backend "$dir"/bin/backend/holdsink "$dir"/ended

    local bus=$dir/dbus/system_bus_socket
    cat >"$dir"/dbus/system.conf <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="signal"/>
    <allow send_type="method_call"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="signal"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
  </policy>
</busconfig>
EOF
    dbus-daemon --nofork --config-file="$dir"/dbus/system.conf </dev/null >"$dir"/log/dbus.out 2>&1 &
    local dbus_pid=$!
    echo "$dbus_pid" >"$dir"/dbus.pid
    for _ in $(seq 1 50); do
        [ -S "$bus" ] && break
        alive "$dbus_pid" || break
        sleep 0.1
    done
    [ -S "$bus" ] || {
        stop_pid "$dbus_pid"
        die "dbus-daemon did not start: $(cat "$dir"/log/dbus.out)"
    }

    cat >"$dir"/cups-files.conf <<EOF
ServerRoot $dir/etc
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/run
ServerBin $dir/bin
DataDir /usr/share/cups
AccessLog $dir/log/access_log
ErrorLog $dir/log/error_log
PageLog $dir/log/page_log
Printcap $dir/printcap
User lp
Group lp
SystemGroup root lpadmin
FileDevice Yes
FatalErrors config listen log permissions
SetEnv DBUS_SYSTEM_BUS_ADDRESS unix:path=$bus
EOF

    local attempt port cupsd_pid=
    lock_ports
    for attempt in $(seq 1 20); do
        port=$((20000 + RANDOM % 40000))
        port_in_use "$port" && continue
        [ -e "$PORTS/$port" ] && continue
        rm -f "$dir"/cups.sock
        cat >"$dir"/cupsd.conf <<EOF
LogLevel info
AccessLogLevel all
Listen 127.0.0.1:$port
Listen $dir/cups.sock
Browsing No
WebInterface No
DefaultAuthType None
DefaultEncryption Never
PreserveJobHistory ${PRIVATE_CUPSD_HISTORY:-Yes}
PreserveJobFiles ${PRIVATE_CUPSD_JOB_FILES:-Yes}
MaxJobs 0
<Location />
  Order allow,deny
  Allow 127.0.0.1
  Allow localhost
</Location>
<Policy default>
  JobPrivateAccess ${PRIVATE_CUPSD_PRIVATE_ACCESS:-all}
  JobPrivateValues ${PRIVATE_CUPSD_PRIVATE_VALUES:-none}
  SubscriptionPrivateAccess all
  SubscriptionPrivateValues none
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF
        cupsd -f -c "$dir"/cupsd.conf -s "$dir"/cups-files.conf </dev/null >"$dir"/log/cupsd.out 2>&1 9>&- &
        cupsd_pid=$!
        local ready=
        for _ in $(seq 1 100); do
            alive "$cupsd_pid" || break
            if lpstat -h "$dir"/cups.sock -r >/dev/null 2>&1; then
                ready=1
                break
            fi
            sleep 0.1
        done
        if [ -z "$ready" ]; then
            stop_pid "$cupsd_pid"
            stop_pid "$dbus_pid"
            unlock_ports
            die "cupsd did not start: $(tail -n 20 "$dir"/log/error_log "$dir"/log/cupsd.out 2>/dev/null)"
        fi
        # The domain socket answers; the port may still be someone else's.
        if port_owned_by "$cupsd_pid" "$port" && port_only_owned_by "$cupsd_pid" "$port" \
            && lpstat -h 127.0.0.1:"$port" -r >/dev/null 2>&1; then
            mkdir -p "$PORTS" && echo "$dir" >"$PORTS/$port"
            break
        fi
        stop_pid "$cupsd_pid"
        cupsd_pid=
    done
    unlock_ports
    if [ -z "$cupsd_pid" ]; then
        stop_pid "$dbus_pid"
        die "no free loopback port found for cupsd"
    fi
    echo "$cupsd_pid" >"$dir"/cupsd.pid

    echo "CUPS_SERVER=127.0.0.1:$port"
    echo "CUPSD_SOCKET=$dir/cups.sock"
    echo "CUPSD_PORT=$port"
    echo "CUPSD_PID=$cupsd_pid"
    echo "DBUS_PID=$dbus_pid"
    echo "DBUS_SYSTEM_BUS_ADDRESS=unix:path=$bus"
    echo "CUPSD_DIR=$dir"
}

# Starts cupsd of DIR with its written configuration and waits until both of its sockets
# answer; prints its pid.
launch_cupsd() {
    local dir=$1 port=$2 pid
    cupsd -f -c "$dir"/cupsd.conf -s "$dir"/cups-files.conf </dev/null >>"$dir"/log/cupsd.out 2>&1 9>&- &
    pid=$!
    for _ in $(seq 1 100); do
        alive "$pid" || break
        if lpstat -h "$dir"/cups.sock -r >/dev/null 2>&1 && port_owned_by "$pid" "$port" \
            && port_only_owned_by "$pid" "$port"; then
            echo "$pid"
            return 0
        fi
        sleep 0.1
    done
    stop_pid "$pid"
    return 1
}

restart() {
    local dir=$1 fresh=${2:-} port pid
    [ -f "$dir"/cupsd.conf ] || die "no cupsd was started in $dir"
    port=$(sed -n 's/^Listen 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$dir"/cupsd.conf)
    # The port stays this server's while cupsd is down: no other one may start on it.
    lock_ports
    [ -f "$dir"/cupsd.pid ] && stop_pid "$(cat "$dir"/cupsd.pid)"
    rm -f "$dir"/cupsd.pid
    if [ "$fresh" = fresh ]; then
        # The jobs (control and data files) and the job cache that holds the next job id.
        find "$dir"/spool -maxdepth 1 -type f \( -name 'c[0-9]*' -o -name 'd[0-9]*' \) -delete
        rm -f "$dir"/cache/job.cache "$dir"/spool/tmp/*
    fi
    pid=$(launch_cupsd "$dir" "$port") || {
        unlock_ports
        die "cupsd did not start again: $(tail -n 20 "$dir"/log/error_log 2>/dev/null)"
    }
    unlock_ports
    echo "$pid" >"$dir"/cupsd.pid
    echo "CUPSD_PID=$pid"
}

stop() {
    local dir=$1
    [ -d "$dir" ] || die "no such folder: $dir"
    [ -f "$dir"/cupsd.pid ] && stop_pid "$(cat "$dir"/cupsd.pid)"
    [ -f "$dir"/dbus.pid ] && stop_pid "$(cat "$dir"/dbus.pid)"
    rm -f "$dir"/cupsd.pid "$dir"/dbus.pid
    local port
    port=$(sed -n 's/^Listen 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$dir"/cupsd.conf 2>/dev/null)
    [ -n "$port" ] && [ "$(cat "$PORTS/$port" 2>/dev/null)" = "$dir" ] && rm -f "$PORTS/$port"
    return 0
}

case "${1:-}" in
    start)
        [ $# -eq 2 ] || die "usage: $0 start DIR"
        start "$2"
        ;;
    restart)
        [ $# -eq 2 ] || [ $# -eq 3 ] || die "usage: $0 restart DIR [fresh]"
        restart "$2" "${3:-}"
        ;;
    stop-cupsd)
        [ $# -eq 2 ] || die "usage: $0 stop-cupsd DIR"
        [ -f "$2"/cupsd.pid ] && stop_pid "$(cat "$2"/cupsd.pid)"
        rm -f "$2"/cupsd.pid
        ;;
    stop)
        [ $# -ge 2 ] || die "usage: $0 stop DIR"
        stop "$2"
        ;;
    *)
        die "usage: $0 start DIR | restart DIR [fresh] | stop-cupsd DIR | stop DIR"
        ;;
esac
