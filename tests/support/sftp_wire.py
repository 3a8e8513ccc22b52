"""SFTP version 3 wire format: framing, the few fields the relay reads, and the rewrites it makes.

A packet here is always a whole frame as bytes: uint32 length, byte type, then the body (uint32 id first
for every packet but INIT and VERSION).
"""

import struct

FXP_INIT = 1
FXP_VERSION = 2
FXP_STATUS = 101
FXP_HANDLE = 102
FXP_NAME = 104
FXP_ATTRS = 105

FX_EOF = 1
FX_PERMISSION_DENIED = 3

ATTR_SIZE = 0x00000001
ATTR_UIDGID = 0x00000002
ATTR_PERMISSIONS = 0x00000004
ATTR_ACMODTIME = 0x00000008
ATTR_EXTENDED = 0x80000000

REQUEST_KINDS = {
    3: "open", 4: "close", 5: "read", 6: "write", 7: "lstat", 8: "fstat", 9: "setstat", 10: "fsetstat",
    11: "opendir", 12: "readdir", 13: "remove", 14: "mkdir", 15: "rmdir", 16: "realpath", 17: "stat",
    18: "rename", 19: "readlink", 20: "symlink", 200: "extended",
}
# Requests whose first field is a path, and requests whose first field is a handle.
PATH_KINDS = {"open", "opendir", "stat", "lstat", "realpath", "setstat", "remove", "mkdir", "rmdir",
              "rename", "readlink", "symlink"}
HANDLE_KINDS = {"close", "read", "write", "fstat", "fsetstat", "readdir"}
# Requests whose HANDLE reply names a new handle.
OPENING_KINDS = {"open", "opendir"}


class PacketSplitter:
    """Cuts a byte stream into whole packets, keeping an incomplete tail for the next feed."""

    def __init__(self):
        self._buffer = bytearray()

    def feed(self, data):
        self._buffer += data
        packets, start = [], 0
        while len(self._buffer) - start >= 4:
            end = start + 4 + int.from_bytes(self._buffer[start:start + 4], "big")
            if end > len(self._buffer):
                break
            packets.append(bytes(self._buffer[start:end]))
            start = end
        del self._buffer[:start]
        return packets


def packet_type(packet):
    return packet[4] if len(packet) > 4 else 0


def has_id(packet):
    return len(packet) >= 9 and packet_type(packet) not in (FXP_INIT, FXP_VERSION)


def request_id(packet):
    return struct.unpack_from(">I", packet, 5)[0]


def request_kind(packet):
    kind = packet_type(packet)
    return REQUEST_KINDS.get(kind, "type%d" % kind)


def first_string(packet):
    """The string right after the id: the path or handle of a request, the handle of a HANDLE reply."""
    return _read_string(packet, 9)[0]


def frame(body):
    return struct.pack(">I", len(body)) + body


def permission_denied(rid, message="Permission denied"):
    body = bytes([FXP_STATUS]) + struct.pack(">II", rid, FX_PERMISSION_DENIED)
    return frame(body + _string(message.encode("utf-8")) + _string(b""))


def without_size(packet):
    """The ATTRS or NAME reply with the size attribute taken out of every attribute block in it."""
    return _rewrite_sizes(packet, None)


def with_size(packet, size):
    """The ATTRS or NAME reply with every size attribute it carries replaced by `size` (0 to 2^64 - 1)."""
    return _rewrite_sizes(packet, size)


def names_repeated(packet, rid, times):
    """A NAME reply to request `rid` holding the entries of the NAME reply `packet` `times` over."""
    count = struct.unpack_from(">I", packet, 9)[0]
    body = bytes([FXP_NAME]) + struct.pack(">II", rid, count * times) + packet[13:] * times
    return frame(body)


def is_end_of_file(packet):
    return packet_type(packet) == FXP_STATUS and struct.unpack_from(">I", packet, 9)[0] == FX_EOF


def _rewrite_sizes(packet, size):
    kind = packet_type(packet)
    if kind == FXP_ATTRS:
        attrs, _ = _attrs_with_size(packet, 9, size)
        return frame(packet[4:9] + attrs)
    if kind == FXP_NAME:
        return frame(packet[4:13] + _entries_with_size(packet, size))
    return packet


def _entries_with_size(packet, size):
    count = struct.unpack_from(">I", packet, 9)[0]
    parts, pos = [], 13
    for _ in range(count):
        names_end = _read_string(packet, _read_string(packet, pos)[1])[1]
        attrs, end = _attrs_with_size(packet, names_end, size)
        parts += [packet[pos:names_end], attrs]
        pos = end
    return b"".join(parts)


def _attrs_with_size(packet, pos, size):
    """The attribute block at pos with its size replaced by `size`, or taken out when `size` is None."""
    flags = struct.unpack_from(">I", packet, pos)[0]
    end = _attrs_end(packet, pos, flags)
    if not flags & ATTR_SIZE:
        return packet[pos:end], end
    if size is None:
        return struct.pack(">I", flags & ~ATTR_SIZE) + packet[pos + 12:end], end
    return packet[pos:pos + 4] + struct.pack(">Q", size) + packet[pos + 12:end], end


def _attrs_end(packet, pos, flags):
    pos += 4
    pos += 8 if flags & ATTR_SIZE else 0
    pos += 8 if flags & ATTR_UIDGID else 0
    pos += 4 if flags & ATTR_PERMISSIONS else 0
    pos += 8 if flags & ATTR_ACMODTIME else 0
    if flags & ATTR_EXTENDED:
        count = struct.unpack_from(">I", packet, pos)[0]
        pos += 4
        for _ in range(2 * count):
            pos = _read_string(packet, pos)[1]
    return pos


def _read_string(packet, pos):
    length = struct.unpack_from(">I", packet, pos)[0]
    end = pos + 4 + length
    if end > len(packet):
        raise ValueError("string runs past the end of the packet")
    return packet[pos + 4:end], end


def _string(data):
    return struct.pack(">I", len(data)) + data
