#!/bin/sh
# Lets the members of a group run OlmPrintServer with its window from their desktops:
#
#   olmprint-access.sh APPLICATION_FOLDER [GROUP]      (as root; GROUP defaults to olmprint)
#
# Creates the group when it is missing and hands it what the manager writes: config.ini
# (the monitoring owner's PID), jobs/ (the spool files), database/ (the SQLite file; SQLite
# writes its journal beside it, so the folder must be writable too), report/ (files
# written on request) and archive/ (the job rows a purge deletes). Folders get the set-group-id bit, so that files made later by any
# member keep the group. Others lose their access: config.ini holds the database password,
# and the spool files and the database name every person's documents. The application
# folder itself and bin/ stay root's: they hold the programs that the service runs as root.
#
# Runs at every installation; safe to run again. Add a person with
#   usermod -aG olmprint NAME
# (and, when that person's manager is to run the collector, to CUPS's system group
# lpadmin as well: see the README).
set -eu

app=${1:?usage: olmprint-access.sh APPLICATION_FOLDER [GROUP]}
group=${2:-olmprint}

if [ "$(id -u)" != 0 ]; then
    echo "olmprint-access.sh: not root, the group $group was not set up for $app" >&2
    exit 0
fi
if ! getent group "$group" >/dev/null; then
    groupadd --system "$group"
    echo "Created the group $group: its members may run the manager with its window."
fi

gid=$(getent group "$group" | cut -d: -f3)

# What stands in the folders was made by root's programs or by the group's members, who may
# have replaced any of it by a link, or a hard link, to a file of root's: the contents are
# changed only through descriptors opened without following links (relative to a folder
# entered by its descriptor), and only regular files with one name and folders are changed;
# anything else is named and left alone. Folders get the set-group-id bit, files
# g+rw, both lose others' access. (perl-base is part of every Debian system.)
# shellcheck disable=SC2016 # perl's variables, not the shell's
walk='
use strict;
use warnings;
use Fcntl qw(O_RDONLY O_NOFOLLOW O_NONBLOCK O_DIRECTORY S_ISDIR S_ISREG);
my ($top, $gid) = @ARGV;
my $bad = 0;
sub fix {
    my ($fh, $mode, $where) = @_;
    my $new = ($mode & 07777 & ~0007) | (S_ISDIR($mode) ? 02070 : 0060);
    unless (chown(-1, $gid, $fh) && chmod($new, $fh)) {
        warn "olmprint-access.sh: cannot set $where: $!\n";
        $bad = 1;
    }
}
sub walk {
    my ($where) = @_;
    opendir(my $list, ".") or do { warn "olmprint-access.sh: cannot list $where: $!\n"; $bad = 1; return };
    my @names = grep { $_ ne "." && $_ ne ".." } readdir($list);
    closedir($list);
    for my $name (@names) {
        my $path = "$where/$name";
        my @seen = lstat($name) or next;
        my $flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | (S_ISDIR($seen[2]) ? O_DIRECTORY : 0);
        if (!(S_ISDIR($seen[2]) || (S_ISREG($seen[2]) && $seen[3] == 1))) {
            warn "olmprint-access.sh: left alone (not a regular file with one name, nor a folder): $path\n";
            next;
        }
        sysopen(my $fh, $name, $flags) or do { warn "olmprint-access.sh: left alone ($!): $path\n"; next };
        my @st = stat($fh);
        if ($st[0] != $seen[0] || $st[1] != $seen[1] || (S_ISREG($st[2]) && $st[3] != 1)) {
            warn "olmprint-access.sh: left alone (changed while looked at): $path\n";
            next;
        }
        fix($fh, $st[2], $path);
        if (S_ISDIR($st[2])) {
            opendir(my $back, ".") or die "olmprint-access.sh: cannot keep my place in $where: $!\n";
            chdir($fh) or do { warn "olmprint-access.sh: cannot enter $path: $!\n"; $bad = 1; next };
            walk($path);
            chdir($back) or die "olmprint-access.sh: cannot return to $where: $!\n";
        }
    }
}
sysopen(my $fh, $top, O_RDONLY | O_NOFOLLOW | O_DIRECTORY) or die "olmprint-access.sh: cannot open $top: $!\n";
fix($fh, (stat($fh))[2], $top);
chdir($fh) or die "olmprint-access.sh: cannot enter $top: $!\n";
walk($top);
exit $bad;
'

# A package keeps these folders and config.ini outside the application folder and links
# them in. Such a link is followed when it is root's (in the application folder, which only
# root writes, nobody else could have made it) and what it names stands in a folder that
# only root may change; anything else under the name is left alone as before.
resolve_root_link() {
    if [ "$(stat -c %u -- "$1")" != 0 ]; then
        echo "olmprint-access.sh: $1 is a link that is not root's: left alone" >&2
        return 1
    fi
    target=$(readlink -f -- "$1") || target=
    parent=$(dirname -- "$target")
    # shellcheck disable=SC2046 # two numbers
    set -- "$1" $(stat -c '%u %a' -- "$parent" 2>/dev/null || echo none)
    if [ -z "$target" ] || [ "$2" != 0 ] || [ $((0$3 & 022)) != 0 ]; then
        echo "olmprint-access.sh: $1 links to $target, which does not stand in a folder of root's alone: left alone" >&2
        return 1
    fi
    echo "$target"
}

status=0
for dir in jobs database report archive; do
    folder=$app/$dir
    if [ -L "$folder" ]; then
        folder=$(resolve_root_link "$folder") || { status=1; continue; }
    fi
    # The folders themselves stand in the application folder (or where its links name),
    # which only root writes.
    if [ -L "$folder" ] || { [ -e "$folder" ] && [ ! -d "$folder" ]; }; then
        echo "olmprint-access.sh: $folder is not a folder: left alone" >&2
        status=1
        continue
    fi
    [ -d "$folder" ] || continue
    perl -e "$walk" "$folder" "$gid" || status=1
done
config=$app/config.ini
if [ -L "$config" ]; then
    config=$(resolve_root_link "$config") || status=1
fi
if [ -f "$config" ] && [ ! -L "$config" ]; then
    chgrp "$group" "$config"
    chmod g+rw,o-rwx "$config"
fi
exit "$status"
