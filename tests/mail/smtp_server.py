#!/usr/bin/python3
"""A private SMTP server for the mail tests (aiosmtpd).

Listens on 127.0.0.1, prints "READY <port>" once it accepts connections, and writes every
accepted message into --out as msg-N.eml (the bytes received) and msg-N.json (envelope, TLS
and login seen, and the message as a mail reader parses it).

Modes: normal (STARTTLS offered and required before AUTH), nostarttls (no TLS at all, AUTH
offered in clear), silent (accepts connections and never speaks), slow (normal, but answers
the message data after a second), drop (closes the connection once the message data is in,
before answering it), refuse (normal, but refuses every recipient), implicit (TLS from the
first byte, on --port, as on port 465), plainonly and loginonly (normal, AUTH PLAIN or AUTH
LOGIN the only mechanism), unknownauth (normal, one mechanism no client knows).

Every AUTH command the server sees, accepted or not, is logged to --out/auth.log, one line
each: "tls" or "clear", a space and the mechanism named. With --open the server takes mail
without authentication (by default it refuses MAIL FROM until a login).

With --port the server listens there; it prints "NOPORT <reason>" and ends when it cannot.
"""
import argparse
import asyncio
import email
import email.policy
import json
import os
import ssl
import sys
import time

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword, syntax


def parsed(content: bytes):
    msg = email.message_from_bytes(content, policy=email.policy.default)
    out = {
        "headers": {k: str(v) for k, v in msg.items()},
        "content_type": msg.get_content_type(),
        "charset": msg.get_content_charset(),
        "body": None,
        "attachments": [],
    }
    body = msg.get_body(preferencelist=("html", "plain"))
    if body is not None:
        out["body"] = body.get_content()
        out["body_type"] = body.get_content_type()
        out["body_charset"] = body.get_content_charset()
    for part in msg.iter_attachments():
        out["attachments"].append(
            {
                "filename": part.get_filename(),
                "content_type": part.get_content_type(),
                "data_hex": part.get_payload(decode=True).hex(),
            }
        )
    return out


def encrypted(server, session):
    """After STARTTLS, or on a socket that is TLS from the start."""
    return session.ssl is not None or server.transport.get_extra_info("ssl_object") is not None


class Handler:
    def __init__(self, out, mode):
        self.out = out
        self.mode = mode
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if self.mode == "refuse":
            return "550 5.1.1 <%s>: mailbox unavailable" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if self.mode == "slow":
            await asyncio.sleep(1)
        if self.mode == "drop":
            server.transport.abort()
            return "421 closing"
        self.count += 1
        base = os.path.join(self.out, "msg-%d" % self.count)
        with open(base + ".eml", "wb") as f:
            f.write(envelope.original_content)
        info = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "tls": encrypted(server, session),
            "login": session.auth_data.login.decode() if session.auth_data else None,
            "message": parsed(envelope.original_content),
        }
        with open(base + ".json.tmp", "w") as f:
            json.dump(info, f)
        os.rename(base + ".json.tmp", base + ".json")
        return "250 OK"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mode", default="normal")
    ap.add_argument("--cert")
    ap.add_argument("--key")
    ap.add_argument("--user", default="")
    ap.add_argument("--password", default="")
    ap.add_argument("--out", required=True)
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--open", action="store_true")
    args = ap.parse_args()

    class Server(SMTP):
        # Logged before any check of the server's own: what matters is what the client sent.
        @syntax("AUTH <mechanism>")
        async def smtp_AUTH(self, arg):
            mechanism = arg.split()[0].upper() if arg.split() else ""
            with open(os.path.join(args.out, "auth.log"), "a") as f:
                f.write("%s %s\n" % ("tls" if encrypted(self, self.session) else "clear", mechanism))
            return await super().smtp_AUTH(arg)

        async def auth_XOLMTEST(self, _, args):
            return AuthResult(success=False, handled=False)

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (
            isinstance(auth_data, LoginPassword)
            and auth_data.login.decode() == args.user
            and auth_data.password.decode() == args.password
        )
        return AuthResult(success=ok, handled=False, auth_data=auth_data if ok else None)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    handler = Handler(args.out, args.mode)

    if args.mode == "silent":

        async def hold(reader, writer):
            await reader.read()

        server = loop.run_until_complete(asyncio.start_server(hold, "127.0.0.1", args.port))
    else:
        kwargs = dict(authenticator=authenticator, auth_required=not args.open, hostname="olm-test-smtp")
        if args.mode == "plainonly":
            kwargs["auth_exclude_mechanism"] = ["LOGIN", "XOLMTEST"]
        elif args.mode == "loginonly":
            kwargs["auth_exclude_mechanism"] = ["PLAIN", "XOLMTEST"]
        elif args.mode == "unknownauth":
            kwargs["auth_exclude_mechanism"] = ["LOGIN", "PLAIN"]
        else:
            kwargs["auth_exclude_mechanism"] = ["XOLMTEST"]
        ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        ctx.load_cert_chain(args.cert, args.key)
        listen = {}
        if args.mode == "nostarttls":
            kwargs["auth_require_tls"] = False
        elif args.mode == "implicit":
            # The socket itself is TLS (the server would only count STARTTLS as such).
            listen["ssl"] = ctx
            kwargs["auth_require_tls"] = False
        else:
            kwargs.update(tls_context=ctx, require_starttls=not args.open, auth_require_tls=True)
        server = None
        # A fixed port may still be held by another test run for a moment.
        deadline = time.monotonic() + 15
        while server is None:
            try:
                server = loop.run_until_complete(
                    loop.create_server(lambda: Server(handler, **kwargs), "127.0.0.1", args.port, **listen)
                )
            except PermissionError as e:
                print("NOPORT %s" % e, flush=True)
                return 0
            except OSError as e:
                if time.monotonic() > deadline:
                    print("NOPORT %s" % e, flush=True)
                    return 0
                time.sleep(0.2)
    port = server.sockets[0].getsockname()[1]
    print("READY %d" % port, flush=True)
    try:
        loop.run_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
