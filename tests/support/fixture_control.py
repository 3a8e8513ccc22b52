"""The control side shared by the fixture servers.

stdout carries one `PORT <n>` line once the server listens, then exactly one JSON reply line per command; stdin
carries JSON command lines. The server runs until stdin closes or SIGTERM/SIGINT arrives, so a test that dies
takes its server with it.
"""

import asyncio
import inspect
import json
import os
import signal
import sys
import threading


def announce_port(port):
    _write_line("PORT %d" % port)


async def serve_commands(handlers):
    """Answers commands with handlers[cmd](command) -> dict until stdin closes or a stop signal arrives."""
    loop = asyncio.get_running_loop()
    lines = asyncio.Queue()
    for signum in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(signum, lines.put_nowait, None)
    threading.Thread(target=_read_stdin, args=(loop, lines), daemon=True).start()
    while (line := await lines.get()) is not None:
        if line.strip():
            _write_line(json.dumps(await _answer(handlers, line)))


async def _answer(handlers, line):
    try:
        command = json.loads(line)
        if not isinstance(command, dict) or command.get("cmd") not in handlers:
            raise ValueError("unknown command: %s" % line.decode(errors="replace"))
        result = handlers[command["cmd"]](command)
        if inspect.isawaitable(result):
            result = await result
        return {"ok": True, **(result or {})}
    except Exception as error:  # a bad command must never take the server down
        return {"ok": False, "error": str(error)}


def _read_stdin(loop, lines):
    # Raw reads on fd 0: a daemon thread stuck in a buffered stdin read can abort the interpreter at exit.
    pending = b""
    while chunk := _read_some():
        pending += chunk
        *complete, pending = pending.split(b"\n")
        for line in complete:
            _post(loop, lines, line)
    _post(loop, lines, None)


def _read_some():
    try:
        return os.read(0, 4096)
    except OSError:
        return b""


def _post(loop, lines, item):
    try:
        loop.call_soon_threadsafe(lines.put_nowait, item)
    except RuntimeError:  # the loop has already ended
        pass


def _write_line(text):
    try:
        sys.stdout.write(text + "\n")
        sys.stdout.flush()
    except BrokenPipeError:
        pass
