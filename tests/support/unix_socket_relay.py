#!/usr/bin/python3
"""Relays its standard input and output to a Unix socket: unix_socket_relay.py SOCKET.

A Windows test under Wine reaches a Linux program's Unix socket (ssh-agent's) through the host bridge: the bridge
runs this relay, and the test moves the bytes between its own named pipe and the relay's standard streams. The
relay ends when either side closes; a socket that cannot be reached ends it with status 1 at once.
"""

import os
import select
import socket
import sys


def write_all(fd, data):
    view = memoryview(data)
    while view:
        view = view[os.write(fd, view):]


def main():
    if len(sys.argv) != 2:
        print("usage: unix_socket_relay.py SOCKET", file=sys.stderr)
        return 2
    peer = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        peer.connect(sys.argv[1])
    except OSError as error:
        print(f"unix_socket_relay: {sys.argv[1]}: {error.strerror}", file=sys.stderr)
        return 1
    stdin, stdout = sys.stdin.fileno(), sys.stdout.fileno()
    while True:
        readable, _, _ = select.select([stdin, peer], [], [])
        if stdin in readable:
            data = os.read(stdin, 65536)
            if not data:
                return 0
            peer.sendall(data)
        if peer in readable:
            data = peer.recv(65536)
            if not data:
                return 0
            write_all(stdout, data)


if __name__ == "__main__":
    sys.exit(main())
