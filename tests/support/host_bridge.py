#!/usr/bin/python3
"""Runs Linux programs for test programs that cannot start them themselves (Windows builds under Wine).

Listens on 127.0.0.1 on a port of its own choosing and prints "PORT <n>" as its first stdout line. Each TCP
connection runs one process:

  client -> bridge   the token of ORVIK_HOST_BRIDGE_TOKEN and "\\n", then one JSON header line:
                     {"program": str, "arguments": [str], "environment": {name: value} (added to the bridge's own),
                      "workingDirectory": str, "nullStdin": bool, "channels": "separate" | "merged"}
  then frames both ways, a type byte, a 32-bit big-endian length and that many bytes:
  client -> bridge   I stdin data, E stdin closed, K kill (SIGKILL), T terminate (SIGTERM)
  bridge -> client   S started (the pid), F failed to start (why, UTF-8), O stdout data, R stderr data,
                     X finished ({"exitCode": n, "crashed": bool}; a crash gives the signal number as exitCode)

A wrong token closes the connection unanswered, so that no other local user runs programs as us. A closed
connection kills the process's whole process group, so a test that dies leaves nothing running.

A Windows program under Wine sees Linux's /x/y as Z:\\x\\y or Z:/x/y: such paths in the program, the arguments,
the environment values and the working folder are turned back into Linux paths.
"""

import hmac
import json
import os
import queue
import re
import signal
import socket
import struct
import subprocess
import sys
import threading

TOKEN_VARIABLE = "ORVIK_HOST_BRIDGE_TOKEN"
# A header longer than this is no test's: the connection is dropped rather than read on.
MAX_LINE = 1 << 20
# How long a connection may take to say who it is and what to run.
HANDSHAKE_SECONDS = 30
# Output still in the pipes when the process ends is sent before "finished"; a grandchild that keeps a pipe
# open does not hold "finished" back longer than this.
DRAIN_SECONDS = 5
READ_SIZE = 65536

# A Wine path at the start of a value or after "=", ":" or ",", up to the next ",".
WINE_PATH = re.compile(r"(^|[=:,])[Zz]:[\\/]([^,]*)")


def linux_paths(value):
    """The value with every Wine Z: path in it turned back into a Linux path."""
    return WINE_PATH.sub(lambda m: m.group(1) + "/" + m.group(2).replace("\\", "/"), value)


def frame(kind, data=b""):
    return kind + struct.pack(">I", len(data)) + data


def log(message):
    print("host_bridge: " + message, file=sys.stderr, flush=True)


class Connection:
    """One client's process, from its header to the connection's end."""

    def __init__(self, sock, token, sessions):
        self.sock = sock
        self.buffered = None
        self.token = token
        self.sessions = sessions
        self.send_lock = threading.Lock()
        self.process = None
        self.reaped = False
        self.process_lock = threading.Lock()
        self.stdin_queue = queue.Queue()

    def serve(self):
        try:
            header = self.handshake()
            if header is not None and self.start(header):
                self.run()
        except (OSError, ValueError, KeyError, TypeError, AttributeError) as error:
            log("connection ended: %r" % error)
        finally:
            self.end()

    def read_line(self, reader):
        line = reader.readline(MAX_LINE + 1)
        if not line.endswith(b"\n"):
            raise ValueError("incomplete line")
        return line[:-1]

    def handshake(self):
        self.sock.settimeout(HANDSHAKE_SECONDS)
        self.buffered = self.sock.makefile("rb")
        given = self.read_line(self.buffered)
        if not hmac.compare_digest(given, self.token):
            log("a connection gave a wrong token")
            return None
        header = json.loads(self.read_line(self.buffered))
        self.sock.settimeout(None)
        return header

    def start(self, header):
        arguments = [linux_paths(a) for a in header.get("arguments", [])]
        environment = {k: v for k, v in os.environ.items() if k != TOKEN_VARIABLE}
        for name, value in header.get("environment", {}).items():
            environment[name] = linux_paths(value)
        directory = header.get("workingDirectory") or None
        merged = header.get("channels") == "merged"
        try:
            self.process = subprocess.Popen(
                [linux_paths(header["program"])] + arguments,
                stdin=subprocess.DEVNULL if header.get("nullStdin") else subprocess.PIPE,
                stdout=subprocess.PIPE,
                stderr=subprocess.STDOUT if merged else subprocess.PIPE,
                cwd=linux_paths(directory) if directory else None,
                env=environment,
                start_new_session=True,
            )
        except (OSError, ValueError, subprocess.SubprocessError) as error:
            self.send(b"F", str(error).encode("utf-8", "replace"))
            return False
        self.sessions.add(self)
        self.send(b"S", str(self.process.pid).encode())
        return True

    def run(self):
        pumps = [threading.Thread(target=self.pump, args=(self.process.stdout, b"O"), daemon=True)]
        if self.process.stderr is not None:
            pumps.append(threading.Thread(target=self.pump, args=(self.process.stderr, b"R"), daemon=True))
        if self.process.stdin is not None:
            threading.Thread(target=self.feed_stdin, daemon=True).start()
        for pump in pumps:
            pump.start()
        threading.Thread(target=self.watch_exit, args=(pumps,), daemon=True).start()
        self.take_requests()

    def pump(self, pipe, kind):
        fd = pipe.fileno()
        while True:
            data = os.read(fd, READ_SIZE)
            if not data:
                return
            self.send(kind, data)

    def watch_exit(self, pumps):
        # WNOWAIT leaves the process a zombie until the connection ends, so that its pid, and the process group
        # named after it, cannot be another process's when end() kills the group.
        try:
            info = os.waitid(os.P_PID, self.process.pid, os.WEXITED | os.WNOWAIT)
        except ChildProcessError:
            return  # end() reaped it first: the client is gone
        for pump in pumps:
            pump.join(DRAIN_SECONDS)
        crashed = info.si_code != os.CLD_EXITED
        self.send(b"X", json.dumps({"exitCode": info.si_status, "crashed": crashed}).encode())

    def feed_stdin(self):
        stdin = self.process.stdin
        while True:
            data = self.stdin_queue.get()
            try:
                if data is None:
                    stdin.close()
                    return
                stdin.write(data)
                stdin.flush()
            except OSError:
                # The process closed its stdin or ended: as with a pipe, the rest is dropped.
                if data is None:
                    return

    def take_requests(self):
        while True:
            head = self.read_exactly(5)
            if head is None:
                return
            kind, length = head[:1], struct.unpack(">I", head[1:])[0]
            data = self.read_exactly(length) if length else b""
            if data is None:
                return
            if kind == b"I":
                self.stdin_queue.put(data)
            elif kind == b"E":
                self.stdin_queue.put(None)
            elif kind in (b"K", b"T"):
                self.signal_process(signal.SIGKILL if kind == b"K" else signal.SIGTERM)
            else:
                raise ValueError("unknown frame %r" % kind)

    def read_exactly(self, count):
        data = b""
        while len(data) < count:
            chunk = self.buffered.read(count - len(data))
            if not chunk:
                return None
            data += chunk
        return data

    def signal_process(self, number):
        # The process only, as QProcess does; a closed connection ends the whole group.
        with self.process_lock:
            if not self.reaped:
                os.kill(self.process.pid, number)  # a zombie until reaped: the pid is still ours

    def send(self, kind, data=b""):
        try:
            with self.send_lock:
                self.sock.sendall(frame(kind, data))
        except OSError:
            pass  # the client is gone; end() follows from the reading side

    def end(self):
        self.sessions.discard(self)
        self.kill_group()
        try:
            # The reader made by makefile() keeps the descriptor open: shutdown() ends the connection for sure.
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()
        if self.buffered is not None:
            self.buffered.close()

    def kill_group(self):
        with self.process_lock:
            if self.process is None or self.reaped:
                return
            self.reaped = True
            try:
                os.killpg(self.process.pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass
            self.stdin_queue.put(None)
            self.process.wait()


class Sessions:
    def __init__(self):
        self.lock = threading.Lock()
        self.connections = set()

    def add(self, connection):
        with self.lock:
            self.connections.add(connection)

    def discard(self, connection):
        with self.lock:
            self.connections.discard(connection)

    def kill_all(self):
        with self.lock:
            connections = list(self.connections)
        for connection in connections:
            connection.kill_group()


def main():
    token = os.environ.get(TOKEN_VARIABLE, "").encode()
    if len(token) < 16:
        sys.exit("host_bridge: %s must hold a secret of at least 16 characters" % TOKEN_VARIABLE)
    sessions = Sessions()
    # SIGTERM ends the bridge the way a closed connection ends a process: nothing it started goes on running.
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(0))
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    try:
        while True:
            sock, _ = listener.accept()
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            connection = Connection(sock, token, sessions)
            threading.Thread(target=connection.serve, daemon=True).start()
    except KeyboardInterrupt:
        pass
    finally:
        sessions.kill_all()


if __name__ == "__main__":
    main()
