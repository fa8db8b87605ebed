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

for dir in jobs database report archive; do
    [ -d "$app/$dir" ] || continue
    chgrp -R "$group" "$app/$dir"
    chmod -R g+rwX,o-rwx "$app/$dir"
    find "$app/$dir" -type d -exec chmod g+s {} +
done
if [ -f "$app/config.ini" ]; then
    chgrp "$group" "$app/config.ini"
    chmod g+rw,o-rwx "$app/config.ini"
fi
