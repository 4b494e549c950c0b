#!/usr/bin/python3
"""Mail servers on loopback for the mail tests. Each binds a free port and prints it on the
first line of its output, then serves until killed.

  smtp OUTDIR USER PASSWORD [CERT KEY]   aiosmtpd with AUTH LOGIN and CRAM-MD5 (implicit TLS
                                         with CERT and KEY); each letter goes to OUTDIR/N.eml
                                         with its envelope in OUTDIR/N.json
  pop3 LOGFILE USER PASSWORD             a small POP3 server; commands go to LOGFILE
  drop                                   greets, reads one line, closes
  silent                                 accepts and never answers
  pieces OUTDIR                          answers in small pieces with multi-line replies
"""
import asyncio
import hmac
import json
import os
import socket
import ssl
import sys
import threading
import time


def serve_smtp(outdir, user, password, cert=None, key=None):
    from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

    count = [0]

    class Handler:
        async def handle_DATA(self, server, session, envelope):
            count[0] += 1
            base = os.path.join(outdir, str(count[0]))
            with open(base + '.eml', 'wb') as f:
                f.write(envelope.original_content)
            with open(base + '.json', 'w') as f:
                json.dump({'from': envelope.mail_from, 'to': envelope.rcpt_tos,
                           'login': session.login_data.decode() if session.login_data else None}, f)
            return '250 OK queued'

        async def auth_CRAM__MD5(self, server, args):
            challenge = b'<%d.%d@loopback>' % (os.getpid(), int(time.time()))
            answer = await server.challenge_auth(challenge)
            if not isinstance(answer, bytes) or b' ' not in answer:
                return AuthResult(success=False, handled=False)
            login, digest = answer.rsplit(b' ', 1)
            want = hmac.new(password.encode('cp1251'), challenge, 'md5').hexdigest().encode()
            ok = login == user.encode('cp1251') and hmac.compare_digest(digest, want)
            return AuthResult(success=ok, handled=False,
                              auth_data=LoginPassword(login, b''))

    def authenticator(server, session, envelope, mechanism, auth_data):
        if isinstance(auth_data, LoginPassword) and mechanism == 'LOGIN':
            ok = (auth_data.login == user.encode('cp1251')
                  and auth_data.password == password.encode('cp1251'))
            return AuthResult(success=ok, handled=False, auth_data=auth_data)
        return AuthResult(success=False, handled=False)

    context = None
    if cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(cert, key)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    server = loop.run_until_complete(loop.create_server(
        lambda: SMTP(Handler(), authenticator=authenticator, auth_require_tls=False,
                     hostname='loopback'),
        '127.0.0.1', 0, ssl=context))
    print(server.sockets[0].getsockname()[1], flush=True)
    loop.run_forever()


def listener():
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(('127.0.0.1', 0))
    s.listen(8)
    print(s.getsockname()[1], flush=True)
    return s


def serve_threads(handle):
    s = listener()
    while True:
        conn, _ = s.accept()
        threading.Thread(target=handle, args=(conn,), daemon=True).start()


def read_line(f):
    line = f.readline()
    return line.decode('latin-1').rstrip('\r\n') if line else None


def pop3(logfile, user, password):
    def handle(conn):
        f = conn.makefile('rb')
        conn.sendall(b'+OK POP3 ready\r\n')
        authed = False
        name = None
        while True:
            line = read_line(f)
            if line is None:
                break
            with open(logfile, 'a') as log:
                log.write(line + '\n')
            cmd, _, arg = line.partition(' ')
            cmd = cmd.upper()
            if cmd == 'USER':
                name = arg
                conn.sendall(b'+OK\r\n')
            elif cmd == 'PASS':
                authed = name == user and arg == password
                conn.sendall(b'+OK logged in\r\n' if authed else b'-ERR invalid\r\n')
            elif cmd == 'STAT':
                conn.sendall(b'+OK 0 0\r\n' if authed else b'-ERR not logged in\r\n')
            elif cmd == 'QUIT':
                conn.sendall(b'+OK bye\r\n')
                break
            else:
                conn.sendall(b'-ERR unknown\r\n')
        conn.close()
    serve_threads(handle)


def drop():
    def handle(conn):
        conn.sendall(b'220 loopback ready\r\n')
        conn.makefile('rb').readline()
        conn.close()
    serve_threads(handle)


def silent():
    held = []
    s = listener()
    while True:
        conn, _ = s.accept()
        held.append(conn)


def pieces(outdir):
    """Multi-line replies sent a few bytes at a time; the letter goes to OUTDIR/1.eml."""
    def send(conn, text):
        data = text.encode()
        for i in range(0, len(data), 5):
            conn.sendall(data[i:i + 5])
            time.sleep(0.002)

    def handle(conn):
        f = conn.makefile('rb')
        send(conn, '220-loopback\r\n220-second greeting line\r\n220 ready\r\n')
        reject_data = False
        while True:
            line = read_line(f)
            if line is None:
                break
            cmd = line.split(' ')[0].upper()
            if cmd == 'EHLO':
                send(conn, '250-loopback\r\n250-SIZE 100000\r\n250-8BITMIME\r\n250 HELP\r\n')
            elif cmd == 'MAIL':
                reject_data = 'reject-data' in line
                send(conn, '250 sender ok\r\n')
            elif cmd == 'RCPT':
                if 'refused' in line:
                    send(conn, '550-no such user\r\n550 here\r\n')
                else:
                    send(conn, '250-recipient\r\n250 ok\r\n')
            elif cmd == 'DATA':
                send(conn, '354 go ahead\r\n')
                data = b''
                while True:
                    raw = f.readline()
                    if not raw or raw == b'.\r\n':
                        break
                    data += raw[1:] if raw.startswith(b'.') else raw
                with open(os.path.join(outdir, '1.eml'), 'wb') as out:
                    out.write(data)
                if reject_data:
                    send(conn, '554-not taken\r\n554 sorry\r\n')
                else:
                    send(conn, '250-queued\r\n250 as 1\r\n')
            elif cmd == 'RSET':
                send(conn, '250 reset\r\n')
            elif cmd == 'QUIT':
                send(conn, '221 bye\r\n')
                break
            else:
                send(conn, '502 no\r\n')
        conn.close()
    serve_threads(handle)


if __name__ == '__main__':
    mode, args = sys.argv[1], sys.argv[2:]
    {'smtp': serve_smtp, 'pop3': pop3, 'drop': drop, 'silent': silent,
     'pieces': pieces}[mode](*args)
