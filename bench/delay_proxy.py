#!/usr/bin/python3
"""A TCP proxy on 127.0.0.1 that holds every byte back for a fixed time in each direction, to measure clients
on a link with latency where netem is not available.

    delay_proxy.py --target-port PORT [--delay-ms 10] [--rate-kbit 0]

Listens on a port of its own choosing, prints it as one line on stdout, then forwards each accepted connection
to 127.0.0.1:PORT until stdin closes, printing a line for each. Without a rate, only the delay is modelled and bandwidth is whatever loopback
gives. With one, each direction is a link of that many kilobits per second: bytes leave one after the other at
that rate, then take the delay to arrive; the link holds its bytes in flight and a queue of a tenth of a second
(at least 64 KiB), as a router would, and beyond that the sender waits, held back by TCP's flow control.
"""
import argparse
import asyncio
import sys

LOOPBACK = "127.0.0.1"
CHUNK = 256 * 1024
# A rated link takes bytes in small pieces, so that they leave evenly spread.
RATED_CHUNK = 16 * 1024
SMALLEST_QUEUE = 64 * 1024
QUEUE_SECONDS = 0.1


class Link:
    """When each piece of a rated link arrives at the far end, and whether the sender must wait for room."""

    def __init__(self, loop, delay, bytes_per_second):
        self.loop, self.delay, self.rate = loop, delay, bytes_per_second
        self.free_at = 0.0  # when the link has sent everything given to it so far
        self.held = 0  # bytes taken in and not yet passed on
        self.room = asyncio.Event()
        self.room.set()
        self.capacity = int(bytes_per_second * delay) + max(SMALLEST_QUEUE, int(bytes_per_second * QUEUE_SECONDS))

    def due(self, size):
        now = self.loop.time()
        if not self.rate:
            return now + self.delay
        self.free_at = max(now, self.free_at) + size / self.rate
        return self.free_at + self.delay

    def taken(self, size):
        self.held += size
        if self.rate and self.held > self.capacity:
            self.room.clear()

    def passed(self, size):
        self.held -= size
        if self.held <= self.capacity:
            self.room.set()


async def pump(reader, writer, delay, bytes_per_second):
    """Copies reader to writer; each chunk leaves `delay` seconds after it arrived (after its turn on a rated
    link), in arrival order."""
    loop = asyncio.get_running_loop()
    pending = asyncio.Queue()
    link = Link(loop, delay, bytes_per_second)
    chunk = RATED_CHUNK if bytes_per_second else CHUNK

    async def send_when_due():
        while True:
            due, data = await pending.get()
            wait = due - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            if data is None:
                break
            writer.write(data)
            await writer.drain()
            link.passed(len(data))
        writer.close()

    sender = asyncio.create_task(send_when_due())
    try:
        while True:
            await link.room.wait()
            data = await reader.read(chunk)
            pending.put_nowait((link.due(len(data)), data or None))
            if not data:
                break
            link.taken(len(data))
    except (ConnectionError, OSError):
        pending.put_nowait((loop.time(), None))
    try:
        await sender
    except (ConnectionError, OSError):
        pass


async def forward(client_reader, client_writer, target_port, delay, bytes_per_second):
    try:
        server_reader, server_writer = await asyncio.open_connection(LOOPBACK, target_port)
    except OSError:
        client_writer.close()
        return
    await asyncio.gather(pump(client_reader, server_writer, delay, bytes_per_second),
                         pump(server_reader, client_writer, delay, bytes_per_second))


async def wait_for_stdin_closed():
    loop = asyncio.get_running_loop()
    await loop.run_in_executor(None, sys.stdin.buffer.read)


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--target-port", type=int, required=True)
    parser.add_argument("--delay-ms", type=float, default=10.0)
    parser.add_argument("--rate-kbit", type=float, default=0.0)
    args = parser.parse_args()
    delay = args.delay_ms / 1000.0
    bytes_per_second = args.rate_kbit * 1000 / 8

    async def accepted(reader, writer):
        print("connection", flush=True)
        await forward(reader, writer, args.target_port, delay, bytes_per_second)

    server = await asyncio.start_server(accepted, LOOPBACK, 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await wait_for_stdin_closed()


if __name__ == "__main__":
    asyncio.run(main())
