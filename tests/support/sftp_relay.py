"""One "sftp" channel relayed to its own OpenSSH sftp-server process, with the fixture's faults applied.

Requests go to sftp-server as they arrive and replies come back as it answers, so a client's pipelined requests
stay pipelined; only a held reply waits, on a timer of its own.
"""

import asyncio
import struct
import sys

import asyncssh

import sftp_wire as wire

SFTP_SERVER = "/usr/lib/openssh/sftp-server"
READ_CHUNK = 256 * 1024
STDERR_CHUNK = 64 * 1024


class PendingReply:
    """What the relay must remember about a forwarded request until its reply passes."""

    def __init__(self, kind, path, handle, faults):
        self.kind, self.path, self.handle = kind, path, handle
        self.hold = faults["hold"].seconds if "hold" in faults else 0
        self.nosize = "nosize" in faults
        self.size = faults["size"].size if "size" in faults else None
        self.endless = "endless" in faults


class SftpRelaySession(asyncssh.SSHServerSession):
    def __init__(self, root, faults, tasks, trace=False):
        self._root, self._faults, self._tasks, self._trace = root, faults, tasks, trace
        self._chan = None
        self._process = None
        self._to_server = asyncio.Queue()
        self._from_client = wire.PacketSplitter()
        self._pending = {}  # request id -> PendingReply
        self._handles = {}  # handle -> path it was opened with
        self._last_names = {}  # folder handle -> the last NAME reply to a READDIR on it
        self._timers = []
        self._writable = asyncio.Event()
        self._writable.set()
        self._closed = False
        self.stderr_first = 0  # bytes written to the channel's stderr before sftp-server starts

    # asyncssh 2.10 accepts "sftp" only with its own SFTP server configured, unless a plain session says yes here.
    def subsystem_requested(self, subsystem):
        return subsystem == "sftp"

    def connection_made(self, chan):
        self._chan = chan

    def session_started(self):
        task = asyncio.ensure_future(self._run())
        self._tasks.add(task)
        task.add_done_callback(self._tasks.discard)

    def data_received(self, data, datatype):
        for packet in self._from_client.feed(data):
            if self._closed:
                return
            self._on_request(packet)

    def eof_received(self):
        self._to_server.put_nowait(None)
        return True  # stay half open until sftp-server has answered everything

    def pause_writing(self):
        self._writable.clear()

    def resume_writing(self):
        self._writable.set()

    def connection_lost(self, exc):
        self._closed = True
        self._writable.set()
        for timer in self._timers:
            timer.cancel()
        self._to_server.put_nowait(None)
        self._kill()

    async def _write_stderr(self):
        """Noise on the channel's stderr, as the client's window allows, before a byte of SFTP."""
        left = self.stderr_first
        while left > 0 and not self._closed:
            chunk = min(left, STDERR_CHUNK)
            self._chan.write_stderr(b"e" * chunk)
            left -= chunk
            await self._writable.wait()

    async def _run(self):
        await self._write_stderr()
        try:
            self._process = await asyncio.create_subprocess_exec(
                SFTP_SERVER, "-d", self._root, stdin=asyncio.subprocess.PIPE, stdout=asyncio.subprocess.PIPE)
        except OSError:
            self._chan.close()
            return
        if self._closed:
            self._kill()
        writer = asyncio.ensure_future(self._forward_requests())
        await self._forward_replies()
        writer.cancel()
        await self._process.wait()
        if not self._closed:
            self._chan.exit(self._process.returncode or 0)

    async def _forward_requests(self):
        stdin = self._process.stdin
        try:
            while (data := await self._to_server.get()) is not None:
                stdin.write(data)
                await stdin.drain()
            stdin.close()
        except (BrokenPipeError, ConnectionResetError):
            pass

    async def _forward_replies(self):
        splitter = wire.PacketSplitter()
        while data := await self._process.stdout.read(READ_CHUNK):
            self._send(b"".join(filter(None, map(self._on_reply, splitter.feed(data)))))
            await self._writable.wait()

    def _on_request(self, packet):
        if not wire.has_id(packet):
            self._to_server.put_nowait(packet)
            return
        kind = wire.request_kind(packet)
        path, handle = self._subject_of(kind, packet)
        faults = self._faults.take(kind, path)
        if self._trace:
            print("sftp %s %s %s" % (kind, path, " ".join(faults)), file=sys.stderr, flush=True)
        if "drop" in faults:
            self._chan.get_extra_info("connection").abort()
        elif "refuse" in faults:
            self._send(wire.permission_denied(wire.request_id(packet), faults["refuse"].message))
        else:
            self._pending[wire.request_id(packet)] = PendingReply(kind, path, handle, faults)
            self._to_server.put_nowait(packet)

    def _subject_of(self, kind, packet):
        """The path a request concerns (a handle stands for the path it was opened with), and its handle."""
        try:
            if kind in wire.PATH_KINDS:
                return wire.first_string(packet).decode("utf-8", "surrogateescape"), None
            if kind in wire.HANDLE_KINDS:
                handle = wire.first_string(packet)
                return self._handles.get(handle, ""), handle
        except (ValueError, struct.error):
            pass  # malformed: let sftp-server say so
        return "", None

    def _on_reply(self, packet):
        """The reply to pass on now, or None when it is held back."""
        pending = self._pending.pop(wire.request_id(packet), None) if wire.has_id(packet) else None
        if pending is None:
            return packet
        self._note_handle(pending, packet)
        packet = self._endless(pending, packet)
        if pending.nosize:
            packet = wire.without_size(packet)
        if pending.size is not None:
            packet = wire.with_size(packet, pending.size)
        if pending.hold:
            self._timers.append(asyncio.get_running_loop().call_later(pending.hold, self._send, packet))
            return None
        return packet

    def _endless(self, pending, packet):
        """For an endless listing, the end of a folder becomes its last batch of names, ten times over so that a
        client's limit is met in fewer round trips through this relay."""
        if pending.kind != "readdir":
            return packet
        if wire.packet_type(packet) == wire.FXP_NAME:
            self._last_names[pending.handle] = packet
        elif pending.endless and wire.is_end_of_file(packet) and pending.handle in self._last_names:
            return wire.names_repeated(self._last_names[pending.handle], wire.request_id(packet), 10)
        return packet

    def _note_handle(self, pending, packet):
        if pending.kind in wire.OPENING_KINDS and wire.packet_type(packet) == wire.FXP_HANDLE:
            self._handles[wire.first_string(packet)] = pending.path
        elif pending.kind == "close":
            self._handles.pop(pending.handle, None)
            self._last_names.pop(pending.handle, None)

    def _send(self, data):
        if data and not self._closed:
            try:
                self._chan.write(data)
            except BrokenPipeError:  # the client closed the channel while a reply was held back
                pass

    def _kill(self):
        if self._process and self._process.returncode is None:
            try:
                self._process.kill()
            except ProcessLookupError:
                pass
