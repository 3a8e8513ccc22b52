#!/usr/bin/python3
"""A TCP proxy on 127.0.0.1 that holds every byte back for a fixed time in each direction, to measure clients
on a link with latency where netem is not available.

    delay_proxy.py --target-port PORT [--delay-ms 10]

Listens on a port of its own choosing, prints it as one line on stdout, then forwards each accepted connection
to 127.0.0.1:PORT until stdin closes. Only the delay is modelled: bandwidth is whatever loopback gives.
"""
import argparse
import asyncio
import sys

LOOPBACK = "127.0.0.1"
CHUNK = 256 * 1024


async def pump(reader, writer, delay):
    """Copies reader to writer; each chunk leaves `delay` seconds after it arrived, in arrival order."""
    loop = asyncio.get_running_loop()
    pending = asyncio.Queue()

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
        writer.close()

    sender = asyncio.create_task(send_when_due())
    try:
        while True:
            data = await reader.read(CHUNK)
            pending.put_nowait((loop.time() + delay, data or None))
            if not data:
                break
    except (ConnectionError, OSError):
        pending.put_nowait((loop.time(), None))
    try:
        await sender
    except (ConnectionError, OSError):
        pass


async def forward(client_reader, client_writer, target_port, delay):
    try:
        server_reader, server_writer = await asyncio.open_connection(LOOPBACK, target_port)
    except OSError:
        client_writer.close()
        return
    await asyncio.gather(pump(client_reader, server_writer, delay), pump(server_reader, client_writer, delay))


async def wait_for_stdin_closed():
    loop = asyncio.get_running_loop()
    await loop.run_in_executor(None, sys.stdin.buffer.read)


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--target-port", type=int, required=True)
    parser.add_argument("--delay-ms", type=float, default=10.0)
    args = parser.parse_args()
    delay = args.delay_ms / 1000.0

    async def accepted(reader, writer):
        await forward(reader, writer, args.target_port, delay)

    server = await asyncio.start_server(accepted, LOOPBACK, 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await wait_for_stdin_closed()


if __name__ == "__main__":
    asyncio.run(main())
