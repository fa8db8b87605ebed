#!/bin/sh
# Brings an OlmPrintServer database made by an earlier installation up to this version's
# tables. Safe to run again: what is there already is left alone.
#
# Usage: upgrade-db.sh SQLITE_FILE | postgresql://USER@HOST[:PORT]/DATABASE[?sslmode=...]
#
#   - Adds Configuracao.Usuario_SenhaHash, where the login password's hash is kept. At the
#     next start the program converts a login password kept as typed into its hash.
#   - Creates Importacao_Lote, where each imported spool-file copy is remembered by its
#     hash so that it is never imported twice, with the index its clean-up goes by.
#   The program itself never alters a table: it refuses to start while a table or column
#   it needs is missing, and names this script.
#   - SQLite: the installation runs it on an existing database/OlmPrintServer.db. Needs the
#     sqlite3 shell (Debian package sqlite3).
#   - PostgreSQL: also takes every right on Configuracao (it holds the SMTP password)
#     from PUBLIC; grants to named roles are left to the administrator.
#     Run it once, as the owner of the tables, before the first start of this
#     version on any of the print servers that share the database. Needs psql (Debian
#     package postgresql-client). The password comes from PGPASSWORD, from ~/.pgpass, or
#     is asked for once on the terminal; a URL holding one is refused, as every user sees
#     a command line in the list of processes.

set -eu

usage() {
    sed -n '5p' "$0" | sed 's/^# //' >&2
    exit 2
}

# shellcheck source=SCRIPTDIR/pg-password.sh
. "$(dirname "$0")/pg-password.sh"

[ $# -eq 1 ] || usage
target=$1
case "$target" in
    -h|--help) usage ;;
esac

column=Usuario_SenhaHash

case "$target" in
    postgresql://*|postgres://*)
        refuse_password_in_url upgrade-db.sh "$target"
        command -v psql >/dev/null 2>&1 || { echo "upgrade-db.sh: psql not found (package postgresql-client)" >&2; exit 1; }
        ask_password_once "$target"
        echo "Upgrading $target"
        PGCLIENTENCODING=UTF8 psql -X -q -w -v ON_ERROR_STOP=1 --single-transaction -d "$target" <<SQL
ALTER TABLE Configuracao ADD COLUMN IF NOT EXISTS $column VARCHAR(255);
REVOKE ALL ON TABLE Configuracao FROM PUBLIC;
CREATE TABLE IF NOT EXISTS Importacao_Lote (
    Lote_Hash VARCHAR(64) NOT NULL PRIMARY KEY,
    Lote_Data_Hora TIMESTAMP NOT NULL,
    Lote_Linhas INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS importacao_lote_data_idx ON Importacao_Lote (Lote_Data_Hora);
SQL
        ;;
    *)
        command -v sqlite3 >/dev/null 2>&1 || { echo "upgrade-db.sh: sqlite3 not found (package sqlite3)" >&2; exit 1; }
        [ -f "$target" ] || { echo "upgrade-db.sh: no database file $target" >&2; exit 1; }
        have=$(sqlite3 -batch -bail "$target" \
            "SELECT count(*) FROM pragma_table_info('Configuracao') WHERE lower(name) = lower('$column')")
        batches=$(sqlite3 -batch -bail "$target" \
            "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND lower(name) = 'importacao_lote'")
        if [ "$have" = 0 ] || [ "$batches" = 0 ]; then
            echo "Upgrading $target"
        fi
        if [ "$have" = 0 ]; then
            sqlite3 -batch -bail "$target" \
                "ALTER TABLE Configuracao ADD COLUMN $column VARCHAR(255) CHECK (length($column) <= 255)"
        fi
        # The same definition as a new database's (data/schema/sqlite.sql).
        sqlite3 -batch -bail "$target" <<'SQL'
CREATE TABLE IF NOT EXISTS Importacao_Lote (
    Lote_Hash VARCHAR(64) NOT NULL PRIMARY KEY CHECK (length(Lote_Hash) <= 64),
    Lote_Data_Hora TEXT NOT NULL
        CHECK (Lote_Data_Hora GLOB '[0-9][0-9][0-9][0-9]-[0-1][0-9]-[0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-5][0-9]'),
    Lote_Linhas INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS importacao_lote_data_idx ON Importacao_Lote (Lote_Data_Hora);
SQL
        ;;
esac
echo "Done."
