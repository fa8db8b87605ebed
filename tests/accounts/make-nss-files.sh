#!/bin/sh
# The user database of the full-name tests, in the passwd and group formats that nss_wrapper
# serves through the name service switch: the tests' accounts first, then the machine's own
# (the private PostgreSQL server and the program that starts it look up their account).
# The GECOS texts are written with printf so that the Latin-1 bytes and control characters
# stay out of the source files.
#
# Usage: make-nss-files.sh OUTDIR
set -eu
out=$1
mkdir -p "$out"
entry() {
    printf 'fn-%s:x:%s:61000:%b:/nonexistent:/usr/sbin/nologin\n' "$1" "$2" "$3"
}
{
    entry ana 61001 'Ana Souza,Sala 3,555-0101,'
    entry semnome 61002 ''
    entry virgulas 61003 ' ,,,'
    entry joao 61004 'Jo\0303\0243o Ara\0303\0272jo'
    entry latin 61005 'Jos\0351 Pe\0361a'
    entry ruido 61006 '\tEva\033[31m Vermelha\007 \0342\0200\0256Tr\0303\0251s\0177'
    entry longo 61007 'Aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\0360\0237\0230\0200Bbbbb'
    entry evil 61008 'Evil Twin'
    entry digitado 61009 'Nome do Sistema'
    entry igual 61010 'Outro Nome'
    entry 'dom@corp.example' 61011 'Conta do Dominio'
    getent passwd
} >"$out/passwd.new"
{
    echo 'fn-tests:x:61000:'
    getent group
} >"$out/group.new"
mv "$out/passwd.new" "$out/passwd"
mv "$out/group.new" "$out/group"
