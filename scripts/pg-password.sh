# shellcheck shell=sh
# How the database scripts (create-postgres-db.sh, upgrade-db.sh) get a PostgreSQL password:
# from PGPASSWORD, from ~/.pgpass (or PGPASSFILE), or typed once at a prompt. Never from
# their command line: every user of the machine reads that in the list of processes while
# the script and its psql run. Sourced by those scripts; defines functions only.

# Ends the script when URL holds a password: in its user part (USER:PASSWORD@) or as a
# password= parameter.
refuse_password_in_url() {
    _name=$1
    _url=$2
    _rest=${_url#*://}
    _authority=${_rest%%[/?]*}
    _query=""
    case "$_rest" in
        *\?*) _query=${_rest#*\?} ;;
    esac
    _found=""
    case "$_authority" in
        *@*)
            case "${_authority%@*}" in
                *:*) _found=yes ;;
            esac
            ;;
    esac
    case "&$_query" in
        *\&password=*) _found=yes ;;
    esac
    if [ -n "$_found" ]; then
        cat >&2 <<EOF
$_name: the URL holds a password, which every user of this machine could read in the list
of processes. Leave it out of the URL (postgresql://USER@HOST/DATABASE) and give it in the
environment variable PGPASSWORD, in ~/.pgpass (a line HOST:PORT:DATABASE:USER:PASSWORD,
mode 0600), or type it when asked.
EOF
        exit 2
    fi
}

# When the server asks for a password that neither PGPASSWORD nor a password file gives,
# asks for it once on the terminal and hands it to the psql runs that follow through their
# environment (PGPASSWORD), so nobody is asked twice and it appears on no command line.
# Without a terminal nothing is asked: psql -w then says that no password was supplied.
ask_password_once() {
    [ -z "${PGPASSWORD:-}" ] || return 0
    [ -t 0 ] || return 0
    # libpq's words for "the server wants a password and none was given", in English.
    if LC_ALL=C psql -X -q -w -d "$1" -c 'SELECT 1' 2>&1 >/dev/null | grep -q 'no password supplied'; then
        printf 'Password for %s: ' "$1" >&2
        _stty=$(stty -g)
        trap 'stty "$_stty"' EXIT INT TERM
        stty -echo
        IFS= read -r PGPASSWORD || PGPASSWORD=""
        stty "$_stty"
        trap - EXIT INT TERM
        printf '\n' >&2
        export PGPASSWORD
    fi
}
