#!/usr/bin/python3
"""A throwaway SSH server on 127.0.0.1 whose "sftp" subsystem is OpenSSH's own sftp-server, with injectable faults.

Run with Debian's /usr/bin/python3 (python3-asyncssh):

    sftp_test_server.py --root DIR --user NAME --state-dir DIR [--kbdint-only] [--trace]

The state folder keeps the host key and the password, both made at random when missing, so that a restart with the
same folder keeps them. The password never appears on a command line, where any local user could read it. It prints
`PORT <n>` once listening, then answers JSON command lines on stdin with one JSON line each:

    {"cmd": "fault", "kind": "readdir", "path": "/tmp/x", "action": "hold", "seconds": 15, "count": 1}
        kind: open, opendir, readdir, read, stat, lstat, fstat, realpath, close, ... or "*";
        path: the exact path the client sends (a trailing "/" aside) or "*"; for handle requests, the opened path;
        action: hold (delay that reply), drop (close the TCP connection), refuse (permission denied, or the
        status text "message" when given),
        nosize (strip the size attribute from the reply), size (set every size in the reply to the decimal
        text "size"), endless (a READDIR at the end of its folder gets the folder's last names again, ten times over);
        count: how many requests it applies to, 0 = forever.
    {"cmd": "cut", "stage": "kex", "count": 1}: the next `count` connections are cut (TCP closed, no SSH goodbye)
        at that stage: kex (when the client's key exchange starts, after the banners), auth (when the password
        arrives), channel (when a session channel is asked for), subsystem (when "sftp" is asked for);
        auth-goodbye ends the connection with a disconnect message instead when the password arrives, saying too
        many authentication attempts failed (as OpenSSH does at MaxAuthTries); auth-refused-goodbye says only that
        the login is refused
    {"cmd": "session", "behaviour": "hold-channel", "count": 1}: the next `count` session channels misbehave:
        hold-channel (the channel open is never answered), hold-subsystem (the "sftp" request is never answered),
        hold-version (the subsystem starts but never answers the client's SFTP version), shell-line (the account's
        shell prints a line, colour codes and all, and exits instead of starting sftp-server), stderr (the session
        writes "bytes" bytes to its stderr, then serves SFTP as usual)
    {"cmd": "drop_all", "reset": false}: closes every connection, with a TCP reset when "reset" is true
    {"cmd": "clear_faults"} (cuts too)   {"cmd": "new_host_key"}   {"cmd": "host_key"}   {"cmd": "stats"}
    {"cmd": "wait_requests", "kind": "opendir", "count": 2}: answers once that many requests of the kind have
        arrived since start, or after 30 s with "reached": false
    {"cmd": "password"}

It stops when stdin closes or on SIGTERM/SIGINT. Paths that clients send are paths of the real filesystem;
--root only sets sftp-server's start folder.
"""

import sys

sys.dont_write_bytecode = True

import argparse  # noqa: E402
import asyncio  # noqa: E402
import os  # noqa: E402
import secrets  # noqa: E402
import socket  # noqa: E402
import struct  # noqa: E402
import warnings  # noqa: E402

warnings.simplefilter("ignore")  # python3-cryptography warns about ciphers asyncssh merely registers
import asyncssh  # noqa: E402
from asyncssh.constants import MSG_KEXINIT  # noqa: E402

from fixture_control import announce_port, serve_commands  # noqa: E402
from sftp_faults import FaultBook, parse_fault  # noqa: E402
from sftp_relay import SftpRelaySession  # noqa: E402

# chacha20-poly1305 runs in pure Python in asyncssh, at a fraction of the speed of AES: leave it out so
# that clients cannot pick it.
ENCRYPTION = ["aes128-ctr", "aes256-ctr", "aes128-gcm@openssh.com", "aes256-gcm@openssh.com"]
HOST_KEY_FILE = "ssh_host_ed25519_key"
PASSWORD_FILE = "password"


class FixtureSshServer(asyncssh.SSHServer):
    """One SSH connection: credentials checked in code, every session an SFTP relay."""

    def __init__(self, fixture):
        self._fixture = fixture
        self._conn = None

    def connection_made(self, conn):
        self._conn = conn
        self._fixture.opened(conn)
        if self._fixture.cuts.take("kex"):
            cut_on_key_exchange(conn)

    def connection_lost(self, exc):
        self._fixture.closed(self._conn)

    def begin_auth(self, username):
        return True

    def password_auth_supported(self):
        return not self._fixture.kbdint_only

    def validate_password(self, username, password):
        if self.cut_on_password():
            return False
        return self._fixture.accepts(username, password)

    def cut_on_password(self):
        """True when a cut at authentication is due, and made."""
        if self._fixture.cuts.take("auth"):
            self._conn.abort()
            return True
        if self._fixture.cuts.take("auth-goodbye"):
            self._conn.disconnect(asyncssh.DISC_NO_MORE_AUTH_METHODS_AVAILABLE, "Too many authentication failures")
            return True
        if self._fixture.cuts.take("auth-refused-goodbye"):
            self._conn.disconnect(asyncssh.DISC_BY_APPLICATION, "Login refused")
            return True
        return False

    def kbdint_auth_supported(self):
        return self._fixture.kbdint_only

    def get_kbdint_challenge(self, username, lang, submethods):
        return "", "", "", [("Password: ", False)]

    def validate_kbdint_response(self, username, responses):
        if self.cut_on_password():
            return False
        return len(responses) == 1 and self._fixture.accepts(username, responses[0])

    def session_requested(self):
        fixture = self._fixture
        if fixture.cuts.take("channel"):
            self._conn.abort()
            return False
        if fixture.cuts.take("subsystem"):
            return CutOnSubsystem(self._conn)
        behaviour = fixture.sessions.take()
        if behaviour == "hold-channel":
            return asyncio.get_running_loop().create_future()  # a session that never comes: the open goes unanswered
        if behaviour in ("hold-subsystem", "hold-version", "shell-line"):
            return MisbehavingSession(behaviour)
        session = SftpRelaySession(fixture.root, fixture.faults, fixture.relays, fixture.trace)
        if behaviour == "stderr":
            session.stderr_first = fixture.sessions.stderr_bytes
        return session


def reset_on_close(conn):
    """Makes closing the connection's socket send a TCP reset instead of the end of the stream."""
    sock = conn.get_extra_info("socket")
    if sock is not None:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))


def cut_on_key_exchange(conn):
    """Makes the connection close its socket as soon as the client's KEXINIT arrives: the banners have crossed,
    and the server's own KEXINIT may be on its way."""
    handlers = dict(conn._packet_handlers)
    handlers[MSG_KEXINIT] = lambda self, *packet: self.abort()
    conn._packet_handlers = handlers


class CutOnSubsystem(asyncssh.SSHServerSession):
    """A session channel whose subsystem request cuts the whole connection."""

    def __init__(self, conn):
        self._conn = conn

    def subsystem_requested(self, subsystem):
        self._conn.abort()
        return False


class MisbehavingSession(asyncssh.SSHServerSession):
    """A session channel that never gets to serve SFTP."""

    SHELL_LINE = b"\x1b[1;31mThis account is currently not available.\x1b[0m\r\n"

    def __init__(self, behaviour):
        self._behaviour = behaviour
        self._chan = None

    def connection_made(self, chan):
        self._chan = chan

    def subsystem_requested(self, subsystem):
        if self._behaviour == "hold-subsystem":
            return None  # asyncssh then sends no reply at all
        return subsystem == "sftp"

    def session_started(self):
        if self._behaviour == "shell-line":
            self._chan.write(self.SHELL_LINE)
            self._chan.exit(1)
        # hold-version: the client's INIT is read and never answered

    def data_received(self, data, datatype):
        pass


class SessionBook:
    """How the next session channels misbehave, one behaviour each, in the order asked for."""

    BEHAVIOURS = ("hold-channel", "hold-subsystem", "hold-version", "shell-line", "stderr")

    def __init__(self):
        self._queue = []
        self.stderr_bytes = 0

    def add(self, command):
        behaviour, count = command.get("behaviour"), command.get("count", 1)
        if behaviour not in self.BEHAVIOURS:
            raise ValueError("unknown behaviour: %r (one of %s)" % (behaviour, ", ".join(self.BEHAVIOURS)))
        if not isinstance(count, int) or count < 1:
            raise ValueError("count must be a whole number >= 1")
        if behaviour == "stderr":
            self.stderr_bytes = int(command.get("bytes", 0))
        self._queue.extend([behaviour] * count)

    def clear(self):
        self._queue = []

    def take(self):
        return self._queue.pop(0) if self._queue else None


class CutBook:
    """How many of the next connections to cut at each stage of their start."""

    STAGES = ("kex", "auth", "auth-goodbye", "auth-refused-goodbye", "channel", "subsystem")

    def __init__(self):
        self._remaining = dict.fromkeys(self.STAGES, 0)

    def add(self, command):
        stage, count = command.get("stage"), command.get("count", 1)
        if stage not in self.STAGES:
            raise ValueError("unknown stage: %r (one of %s)" % (stage, ", ".join(self.STAGES)))
        if not isinstance(count, int) or count < 1:
            raise ValueError("count must be a whole number >= 1")
        self._remaining[stage] += count

    def clear(self):
        self._remaining = dict.fromkeys(self.STAGES, 0)

    def take(self, stage):
        """True, and one cut fewer, when a cut at the stage is due."""
        if self._remaining[stage] == 0:
            return False
        self._remaining[stage] -= 1
        return True


class Fixture:
    """The server's state across connections, and its control commands."""

    def __init__(self, args):
        self.root, self.kbdint_only, self.trace = args.root, args.kbdint_only, args.trace
        self._user, self._state_dir = args.user, args.state_dir
        self._password = load_or_create_password(self._state_dir)
        self.faults = FaultBook()
        self.cuts = CutBook()
        self.sessions = SessionBook()
        self.relays = set()
        self.connections = set()
        self.accepted = 0
        self.host_key = load_or_create_host_key(self._state_dir)
        self.acceptor = None

    def accepts(self, username, password):
        return username == self._user and password == self._password

    def opened(self, conn):
        self.accepted += 1
        self.connections.add(conn)

    def closed(self, conn):
        self.connections.discard(conn)

    def commands(self):
        return {"fault": self.add_fault, "clear_faults": self.clear_faults, "cut": self.cuts.add,
                "session": self.sessions.add,
                "drop_all": self.drop_all,
                "new_host_key": self.new_host_key, "host_key": self.describe_host_key, "stats": self.stats,
                "wait_requests": self.wait_requests,
                "password": lambda command: {"password": self._password}}

    def add_fault(self, command):
        self.faults.add(parse_fault(command))

    def clear_faults(self, command):
        self.faults.clear()
        self.cuts.clear()
        self.sessions.clear()

    def drop_all(self, command=None):
        dropped = list(self.connections)
        for conn in dropped:
            if command and command.get("reset"):
                reset_on_close(conn)
            conn.abort()
        return {"dropped": len(dropped)}

    def new_host_key(self, command):
        self.host_key = create_host_key(self._state_dir)
        self.acceptor.update(server_host_keys=[self.host_key])
        return self.describe_host_key(command)

    def describe_host_key(self, command):
        return {"fingerprints": {self.host_key.get_algorithm(): self.host_key.get_fingerprint("sha256")}}

    async def wait_requests(self, command):
        kind, count = command.get("kind"), command.get("count", 1)
        loop = asyncio.get_running_loop()
        deadline = loop.time() + 30
        while self.faults.requests[kind] < count and loop.time() < deadline:
            await asyncio.sleep(0.02)
        return {"reached": self.faults.requests[kind] >= count}

    def stats(self, command):
        return {"connections": self.accepted, "open": len(self.connections), "requests": dict(self.faults.requests)}


def load_or_create_password(state_dir):
    path = os.path.join(state_dir, PASSWORD_FILE)
    if not os.path.exists(path):
        os.makedirs(state_dir, mode=0o700, exist_ok=True)
        with os.fdopen(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600), "w") as stored:
            stored.write(secrets.token_urlsafe(18) + "\n")
    with open(path) as stored:
        return stored.read().strip()


def load_or_create_host_key(key_dir):
    path = os.path.join(key_dir, HOST_KEY_FILE)
    return asyncssh.read_private_key(path) if os.path.exists(path) else create_host_key(key_dir)


def create_host_key(key_dir):
    os.makedirs(key_dir, exist_ok=True)
    path = os.path.join(key_dir, HOST_KEY_FILE)
    key = asyncssh.generate_private_key("ssh-ed25519")
    key.write_private_key(path)
    key.write_public_key(path + ".pub")
    os.chmod(path, 0o600)
    return key


async def serve(args):
    fixture = Fixture(args)
    fixture.acceptor = await asyncssh.listen(
        "127.0.0.1", 0, server_factory=lambda: FixtureSshServer(fixture), server_host_keys=[fixture.host_key],
        encryption_algs=ENCRYPTION, compression_algs=["none"], encoding=None)
    announce_port(fixture.acceptor.sockets[0].getsockname()[1])
    await serve_commands(fixture.commands())
    fixture.acceptor.close()
    fixture.drop_all()
    if fixture.relays:
        await asyncio.wait(set(fixture.relays), timeout=3)


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", required=True, help="folder sftp-server starts in")
    parser.add_argument("--user", required=True)
    parser.add_argument("--state-dir", required=True, help="keeps the host key and the password (made when missing)")
    parser.add_argument("--kbdint-only", action="store_true", help="offer keyboard-interactive instead of password")
    parser.add_argument("--trace", action="store_true", help="log every SFTP request to stderr")
    args = parser.parse_args()
    if not os.path.isdir(args.root):
        parser.error("--root %s is not a folder" % args.root)
    return args


if __name__ == "__main__":
    asyncio.run(serve(parse_arguments()))
