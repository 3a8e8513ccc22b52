#!/usr/bin/python3
"""A real OpenSSH sshd on 127.0.0.1 for tests, one `sshd -i` process per accepted connection.

Run as root with Debian's /usr/bin/python3:

    sshd_listener.py --dir DIR [--variant default|modern|rsa|ed25519] [--user orviktest] [--ipv6-only]
                     [--login password|keys|any|publickey,password] [--authorized-keys FILE] [--max-auth-tries N]

DIR receives the sshd_config and the host keys (made when missing). The user must be the system user that
create-test-user.sh makes: it has no login shell, so sshd here serves SFTP only (internal-sftp, forced), and its
password is random, kept where only root reads it. The listener holds a shared lock on that password while it runs,
so that create-test-user.sh leaves it alone meanwhile, and hands it to the test. --login keys lets in public keys
only, any a key or the password, publickey,password a key and then the password; the keys are the lines of FILE,
read at each login (through AuthorizedKeysCommand, run as root, so that the file may stay in the test's own
folder). It prints `PORT <n>` once
listening, then answers JSON command lines on stdin:

    {"cmd": "password"}   {"cmd": "drop_all"}   {"cmd": "host_key"}   {"cmd": "stats"}
    {"cmd": "log"}: sshd's log lines (DIR/sshd.log), once every connection's sshd has ended (at most 5 s)

It stops when stdin closes or on SIGTERM/SIGINT.
"""

import sys

sys.dont_write_bytecode = True

import argparse  # noqa: E402
import asyncio  # noqa: E402
import fcntl  # noqa: E402
import os  # noqa: E402
import signal  # noqa: E402
import socket  # noqa: E402
import subprocess  # noqa: E402

from fixture_control import announce_port, serve_commands  # noqa: E402

SSHD = "/usr/sbin/sshd"
PRIVSEP_DIR = "/run/sshd"
# Written by create-test-user.sh, which takes the lock exclusively to change the password.
PASSWORD_FILE = "/var/lib/orvik-test/password"
PASSWORD_LOCK = "/var/lib/orvik-test/lock"
KEY_TYPES = {"default": ["ed25519", "rsa"], "modern": ["ed25519", "rsa"], "rsa": ["rsa"], "ed25519": ["ed25519"]}
VARIANT_LINES = {
    "default": [],
    "modern": ["Ciphers chacha20-poly1305@openssh.com,aes256-gcm@openssh.com,aes128-gcm@openssh.com",
               "MACs hmac-sha2-256-etm@openssh.com,hmac-sha2-512-etm@openssh.com"],
    "rsa": ["HostKeyAlgorithms rsa-sha2-512,rsa-sha2-256"],
    "ed25519": ["HostKeyAlgorithms ssh-ed25519"],
}
KEYGEN_NAMES = {"ED25519": "ssh-ed25519", "RSA": "ssh-rsa"}


LOGIN_LINES = {
    "password": ["PasswordAuthentication yes", "PubkeyAuthentication no", "AuthorizedKeysFile none"],
    "keys": ["PasswordAuthentication no", "PubkeyAuthentication yes", "AuthorizedKeysFile none"],
    "any": ["PasswordAuthentication yes", "PubkeyAuthentication yes", "AuthorizedKeysFile none"],
    "publickey,password": ["PasswordAuthentication yes", "PubkeyAuthentication yes", "AuthorizedKeysFile none",
                           "AuthenticationMethods publickey,password"],
}


def login_lines(login, authorized_keys, max_auth_tries):
    lines = list(LOGIN_LINES[login])
    if authorized_keys:
        lines += ["AuthorizedKeysCommand /bin/cat %s" % os.path.abspath(authorized_keys),
                  "AuthorizedKeysCommandUser root"]
    if max_auth_tries:
        lines.append("MaxAuthTries %d" % max_auth_tries)
    return lines


def write_config(directory, variant, user, login="password", authorized_keys=None, max_auth_tries=0):
    """Writes DIR/sshd_config for the variant and login, with its host keys, and returns its path."""
    os.makedirs(directory, exist_ok=True)
    keys = [host_key(directory, key_type) for key_type in KEY_TYPES[variant]]
    # Self-contained on purpose: no Include of /etc/ssh, whose drop-ins keep the test user out of the system sshd.
    # SFTP only, inside sshd: the user's shell is nologin, and a leaked password must not open anything else.
    lines = ["HostKey %s" % key for key in keys] + [
        "PidFile none", "UsePAM no", "StrictModes no", "PermitRootLogin no", "AllowUsers %s" % user,
        "KbdInteractiveAuthentication no", "UseDNS no", "PrintMotd no", "DisableForwarding yes", "PermitTTY no",
        "PermitUserRC no", "LogLevel INFO", "Subsystem sftp internal-sftp", "ForceCommand internal-sftp"
    ] + login_lines(login, authorized_keys, max_auth_tries) + VARIANT_LINES[variant]
    path = os.path.join(directory, "sshd_config")
    with open(path, "w") as config:
        config.write("\n".join(lines) + "\n")
    return path


def host_key(directory, key_type):
    path = os.path.join(directory, "ssh_host_%s_key" % key_type)
    if not os.path.exists(path):
        size = ["-b", "2048"] if key_type == "rsa" else []
        subprocess.run(["ssh-keygen", "-q", "-t", key_type, *size, "-N", "", "-C", "orvik-test", "-f", path],
                       check=True, stdin=subprocess.DEVNULL)
    return path


def hold_password():
    """The test user's current password, with a shared lock that keeps it from changing while this server runs."""
    try:
        lock = os.open(PASSWORD_LOCK, os.O_RDONLY)
        fcntl.flock(lock, fcntl.LOCK_SH)
        with open(PASSWORD_FILE) as stored:
            password = stored.read().strip()
    except OSError as error:
        sys.exit("no password for the test user (%s): run tests/support/create-test-user.sh as root" % error)
    if not password:
        sys.exit("%s is empty: run tests/support/create-test-user.sh as root" % PASSWORD_FILE)
    return password  # the lock stays with the open descriptor until the process ends


def check_config(config):
    """sshd -t, so that a broken config fails here with sshd's own words instead of on every connection."""
    os.makedirs(PRIVSEP_DIR, mode=0o755, exist_ok=True)
    result = subprocess.run([SSHD, "-t", "-f", config], capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit("sshd rejects %s: %s" % (config, result.stderr.strip()))


def fingerprints(config):
    with open(config) as lines:
        keys = [line.split(None, 1)[1].strip() for line in lines if line.startswith("HostKey ")]
    return dict(fingerprint(key) for key in keys)


def fingerprint(key_path):
    # "256 SHA256:abc... comment (ED25519)"
    fields = subprocess.run(["ssh-keygen", "-l", "-E", "sha256", "-f", key_path],
                            capture_output=True, text=True, check=True).stdout.split()
    return KEYGEN_NAMES.get(fields[-1].strip("()"), fields[-1]), fields[1]


class Listener:
    """Accepts connections and hands each to its own `sshd -i`; keeps the socket to cut it on demand."""

    def __init__(self, config, password, log, ipv6_only=False):
        self._config = config
        self._password = password
        self._log = log
        self._sessions = {}  # sshd process -> its client socket
        self.accepted = 0
        if ipv6_only:
            self.socket = socket.socket(socket.AF_INET6, socket.SOCK_STREAM)
            self.socket.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
            self.socket.bind(("::1", 0))
        else:
            self.socket = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            self.socket.bind(("127.0.0.1", 0))
        self.socket.listen(64)
        self.socket.setblocking(False)

    async def accept_forever(self):
        loop = asyncio.get_running_loop()
        while True:
            conn, _ = await loop.sock_accept(self.socket)
            self.accepted += 1
            asyncio.ensure_future(self._serve(conn))

    async def _serve(self, conn):
        conn.setblocking(True)
        # A session of its own, so that dropping kills sshd's privilege-separated children along with it.
        # INFO-level lines, into a file: how each connection ended ("Received disconnect", "Connection reset").
        process = await asyncio.create_subprocess_exec(
            SSHD, "-i", "-E", self._log, "-f", self._config, stdin=conn.fileno(), stdout=conn.fileno(),
            start_new_session=True)
        self._sessions[process] = conn
        await process.wait()
        self._sessions.pop(process, None)
        conn.close()

    def commands(self):
        return {"drop_all": self.drop_all, "stats": self.stats, "log": self.log,
                "password": lambda command: {"password": self._password},
                "host_key": lambda command: {"fingerprints": fingerprints(self._config)}}

    def drop_all(self, command=None):
        sessions = list(self._sessions.items())
        for process, conn in sessions:
            _cut(conn)
            _kill_group(process.pid)
        return {"dropped": len(sessions)}

    async def log(self, command):
        if self._sessions:
            await asyncio.wait([asyncio.ensure_future(process.wait()) for process in self._sessions], timeout=5)
        try:
            with open(self._log, errors="replace") as lines:
                return {"lines": lines.read().splitlines()}
        except FileNotFoundError:
            return {"lines": []}

    def stats(self, command):
        return {"connections": self.accepted, "open": len(self._sessions)}


def _cut(conn):
    try:
        conn.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass


def _kill_group(pid):
    try:
        os.killpg(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


async def serve(args):
    config = write_config(args.dir, args.variant, args.user, args.login, args.authorized_keys, args.max_auth_tries)
    check_config(config)
    listener = Listener(config, hold_password(), os.path.join(args.dir, "sshd.log"), args.ipv6_only)
    accepting = asyncio.ensure_future(listener.accept_forever())
    announce_port(listener.socket.getsockname()[1])
    await serve_commands(listener.commands())
    accepting.cancel()
    listener.drop_all()
    listener.socket.close()


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dir", required=True, help="folder for sshd_config and host keys")
    parser.add_argument("--variant", default="default", choices=sorted(KEY_TYPES))
    parser.add_argument("--user", default="orviktest", help="the only user sshd lets in")
    parser.add_argument("--login", default="password", choices=sorted(LOGIN_LINES))
    parser.add_argument("--authorized-keys", help="the public keys that may log in, one a line")
    parser.add_argument("--max-auth-tries", type=int, default=0, help="sshd's MaxAuthTries (0: its default)")
    parser.add_argument("--ipv6-only", action="store_true", help="listen on ::1 instead of 127.0.0.1")
    return parser.parse_args()


if __name__ == "__main__":
    asyncio.run(serve(parse_arguments()))
