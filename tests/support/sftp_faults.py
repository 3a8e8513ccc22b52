"""Faults the fixture server applies to matching SFTP requests, and its request counters."""

import collections

from sftp_wire import REQUEST_KINDS

ACTIONS = ("hold", "drop", "refuse", "nosize", "size", "endless")
KINDS = set(REQUEST_KINDS.values()) | {"*"}


def same_path(path):
    """Clients differ on a folder's trailing "/" (OpenSSH's sftp sends "/a/b/"): match without it."""
    trimmed = path.rstrip("/")
    return trimmed if trimmed or not path else "/"


class Fault:
    def __init__(self, kind, path, action, seconds, count, size=None, message="Permission denied"):
        self.kind, self.path, self.action = kind, path if path == "*" else same_path(path), action
        self.seconds = seconds
        self.size = size
        self.message = message
        self.remaining = count  # 0 means forever

    def matches(self, kind, path):
        return self.kind in ("*", kind) and self.path in ("*", same_path(path))

    def use(self):
        """Counts one application; True when the fault is used up."""
        if self.remaining == 0:
            return False
        self.remaining -= 1
        return self.remaining == 0


def parse_fault(command):
    """A Fault from a control command, or ValueError with a message for the test author."""
    kind, path, action = command.get("kind", "*"), command.get("path", "*"), command.get("action")
    seconds, count = command.get("seconds", 0), command.get("count", 1)
    if kind not in KINDS:
        raise ValueError("unknown request kind: %r" % kind)
    if action not in ACTIONS:
        raise ValueError("unknown action: %r (one of %s)" % (action, ", ".join(ACTIONS)))
    if not isinstance(path, str) or not isinstance(count, int) or count < 0:
        raise ValueError("path must be a string and count a whole number >= 0")
    if action == "hold" and not (isinstance(seconds, (int, float)) and seconds > 0):
        raise ValueError("hold needs seconds > 0")
    size = None
    if action == "size":
        # Decimal text: JSON numbers past 2^53 lose digits on the way.
        size = int(command.get("size", ""))
        if not 0 <= size < 2 ** 64:
            raise ValueError("size must fit in 64 bits")
    message = command.get("message") or "Permission denied"
    if not isinstance(message, str):
        raise ValueError("message must be a string")
    return Fault(kind, path, action, seconds, count, size, message)


class FaultBook:
    """The faults in force, in the order they were added; each action applies at most once per request."""

    def __init__(self):
        self._faults = []
        self.requests = collections.Counter()

    def add(self, fault):
        self._faults.append(fault)

    def clear(self):
        self._faults.clear()

    def take(self, kind, path):
        """Counts the request and returns {action: fault} for the faults it triggers."""
        self.requests[kind] += 1
        chosen = {}
        for fault in list(self._faults):
            if fault.action in chosen or not fault.matches(kind, path):
                continue
            chosen[fault.action] = fault
            if fault.use():
                self._faults.remove(fault)
        return chosen
