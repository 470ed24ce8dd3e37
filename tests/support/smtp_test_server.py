# A loopback SMTP server for the tests: every message it receives is written
# to <folder>/mail-<n>.eml as "AUTH" (the login it was given, if any),
# "MAIL FROM", "RCPT TO" lines, a blank line and the data as received.
# It offers AUTH without TLS (loopback only) and accepts any login.
# Prints its port on the first line of its output.
import asyncio, os, socket, sys
from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult

folder = sys.argv[1]
count = 0
last_login = None

def accept_any(server, session, envelope, mechanism, auth_data):
    global last_login
    last_login = (auth_data.login or b"") + b" " + (auth_data.password or b"")
    return AuthResult(success=True)

class Keeper:
    async def handle_DATA(self, server, session, envelope):
        global count
        count += 1
        path = os.path.join(folder, "mail-%d.eml" % count)
        with open(path + ".part", "wb") as f:
            if last_login is not None:
                f.write(b"AUTH: " + last_login + b"\r\n")
            f.write(b"MAIL FROM: " + envelope.mail_from.encode() + b"\r\n")
            for r in envelope.rcpt_tos:
                f.write(b"RCPT TO: " + r.encode() + b"\r\n")
            f.write(b"\r\n")
            f.write(envelope.original_content or envelope.content)
        os.rename(path + ".part", path)
        return "250 Message accepted"

probe = socket.socket()
probe.bind(("127.0.0.1", 0))
port = probe.getsockname()[1]
probe.close()
controller = Controller(Keeper(), hostname="127.0.0.1", port=port,
                        authenticator=accept_any, auth_require_tls=False)
controller.start()
print(port, flush=True)
try:
    sys.stdin.read()  # runs until the test closes its end
finally:
    controller.stop()
