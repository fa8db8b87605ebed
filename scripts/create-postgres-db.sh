#!/bin/sh
# Creates the OlmPrintServer accounting database on a PostgreSQL server, for print servers
# that share one database (DataBase=postgresql://... in config.ini).
#
# Usage: create-postgres-db.sh [--version X.Y.Z.W] [--schema-dir DIR] postgresql://USER@HOST[:PORT]/DATABASE[?sslmode=...]
#
#   - The database is created when it does not exist yet (the user needs the CREATEDB
#     right for that; otherwise let the administrator create it empty first), then the
#     tables and first rows are loaded in one transaction. A database that already has the
#     tables is left as it is: the load fails and nothing is changed.
#   - The password comes from PGPASSWORD, from ~/.pgpass (or PGPASSFILE), or is asked for
#     once on the terminal; never from the command line, which every user of the machine
#     sees in the list of processes: a URL holding one is refused. psql gets it only
#     through its environment.
#   - A server reached over the network: add ?sslmode=verify-full&sslrootcert=CA_FILE, so
#     that the password goes only to the server whose certificate the CA vouches for.
#   - The tables belong to the URL's user: make it the role the print servers connect as.
#     Configuracao holds the SMTP password, so every right on it is taken from PUBLIC and
#     any other role; a role that must read it later needs an explicit GRANT.
#   - The schema is read from ../data/schema beside this script (the application folder
#     layout), or from --schema-dir. The installed seed.sql already carries the program's
#     version; the seed.sql of a source tree needs --version.
#
# Needs psql (Debian package postgresql-client).

set -eu

usage() {
    sed -n '5p' "$0" | sed 's/^# //' >&2
    exit 2
}

# shellcheck source=SCRIPTDIR/pg-password.sh
. "$(dirname "$0")/pg-password.sh"

version=""
schema_dir="$(cd "$(dirname "$0")" && pwd)/../data/schema"
url=""
while [ $# -gt 0 ]; do
    case "$1" in
        --version) [ $# -ge 2 ] || usage; version="$2"; shift 2 ;;
        --schema-dir) [ $# -ge 2 ] || usage; schema_dir="$2"; shift 2 ;;
        -h|--help) usage ;;
        postgresql://*|postgres://*) [ -z "$url" ] || usage; url="$1"; shift ;;
        *) echo "create-postgres-db.sh: not a postgresql:// URL: $1" >&2; usage ;;
    esac
done
[ -n "$url" ] || usage
refuse_password_in_url create-postgres-db.sh "$url"

schema="$schema_dir/postgresql.sql"
seed="$schema_dir/seed.sql"
for f in "$schema" "$seed"; do
    [ -r "$f" ] || { echo "create-postgres-db.sh: cannot read $f" >&2; exit 1; }
done

if grep -q '@PROJECT_VERSION@' "$seed"; then
    [ -n "$version" ] || { echo "create-postgres-db.sh: $seed has no version yet; pass --version" >&2; exit 1; }
else
    [ -z "$version" ] || { echo "create-postgres-db.sh: $seed already carries its version; drop --version" >&2; exit 1; }
fi

command -v psql >/dev/null 2>&1 || { echo "create-postgres-db.sh: psql not found (package postgresql-client)" >&2; exit 1; }

export PGCLIENTENCODING=UTF8
ask_password_once "$url"
# -w: psql never asks by itself; the password, if any, was asked for once above.
psql_base() {
    psql -X -q -w -v ON_ERROR_STOP=1 "$@"
}

shown_url=$url

# postgresql://auth@host:port/DATABASE?query -> DATABASE, and the same URL on the
# maintenance database "postgres" for CREATE DATABASE.
base=${url%%\?*}
query=${url#"$base"}
after_scheme=${base#*://}
case "$after_scheme" in
    */*) dbname=${after_scheme#*/}; server=${base%/*} ;;
    *) dbname=""; server=$base ;;
esac
[ -n "$dbname" ] || { echo "create-postgres-db.sh: the URL names no database: $shown_url" >&2; exit 1; }
case "$dbname" in
    *%*) echo "create-postgres-db.sh: percent-encoded database names are not supported: $dbname" >&2; exit 1 ;;
esac
maintenance_url="$server/postgres$query"

if ! psql_base -d "$url" -c 'SELECT 1' >/dev/null 2>&1; then
    echo "Creating database $dbname"
    psql_base -d "$maintenance_url" -v dbname="$dbname" <<'SQL'
CREATE DATABASE :"dbname" TEMPLATE template0 ENCODING 'UTF8';
SQL
fi

echo "Loading the tables and first rows into $shown_url"
# In the same transaction: Configuracao holds the SMTP password, which the program must
# send, so no role but the tables' owner (the role of this URL, the one the print servers
# connect as) keeps any right on it, whatever default privileges the database grants.
{
    sed "s/@PROJECT_VERSION@/$version/g" "$seed"
    cat <<'SQL'
REVOKE ALL ON TABLE Configuracao FROM PUBLIC;
DO $$
DECLARE
    other text;
BEGIN
    FOR other IN
        SELECT DISTINCT g.grantee::text FROM information_schema.role_table_grants g
        WHERE g.table_schema = current_schema() AND lower(g.table_name) = 'configuracao'
          AND g.grantee::text NOT IN ('PUBLIC', current_user::text)
    LOOP
        EXECUTE format('REVOKE ALL ON TABLE Configuracao FROM %I', other);
    END LOOP;
END $$;
SQL
} | psql_base --single-transaction -d "$url" -f "$schema" -f -
echo "Done."
