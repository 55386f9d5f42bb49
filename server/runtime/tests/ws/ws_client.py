#!/usr/bin/python3
"""A WebSocket client for the engine tests, built on the websockets package.

Runs a list of steps against one server and prints one JSON object per line
on stdout, for example {"event": "frame", "hex": "..."}.

Steps (one argument each):
  send:HEX            one binary frame carrying the bytes
  recv:N:MS           N frames, each within MS milliseconds
  silent:MS           no frame arrives within MS milliseconds
  sleep:MS            wait
  ping                a ping; the pong must come within 3 s
  waitclose:MS        the server closes within MS milliseconds
"""
import argparse
import asyncio
import json
import ssl
import sys

import websockets


def emit(**kw):
    print(json.dumps(kw), flush=True)


async def run(args):
    ctx = None
    if args.url.startswith("wss:"):
        ctx = ssl.create_default_context(cafile=args.cafile)
    kw = dict(ping_interval=None, max_size=None, open_timeout=5, close_timeout=2)
    if args.origin:
        kw["origin"] = args.origin
    if ctx is not None:
        kw["ssl"] = ctx
    try:
        ws = await websockets.connect(args.url, **kw)
    except Exception as e:  # noqa: BLE001 - report any refusal
        emit(event="refused", error=type(e).__name__)
        return 0
    emit(event="open")
    for step in args.steps:
        name, _, rest = step.partition(":")
        try:
            if name == "send":
                await ws.send(bytes.fromhex(rest))
            elif name == "recv":
                count, ms = rest.split(":")
                for _ in range(int(count)):
                    msg = await asyncio.wait_for(ws.recv(), int(ms) / 1000.0)
                    kind = "binary" if isinstance(msg, bytes) else "text"
                    data = msg if isinstance(msg, bytes) else msg.encode()
                    emit(event="frame", kind=kind, hex=data.hex())
            elif name == "silent":
                try:
                    msg = await asyncio.wait_for(ws.recv(), int(rest) / 1000.0)
                    data = msg if isinstance(msg, bytes) else msg.encode()
                    emit(event="unexpected", hex=data.hex())
                except asyncio.TimeoutError:
                    emit(event="silent")
            elif name == "sleep":
                await asyncio.sleep(int(rest) / 1000.0)
            elif name == "ping":
                waiter = await ws.ping()
                await asyncio.wait_for(waiter, 3)
                emit(event="pong")
            elif name == "waitclose":
                try:
                    msg = await asyncio.wait_for(ws.recv(), int(rest) / 1000.0)
                    emit(event="unexpected", hex=msg.hex() if isinstance(msg, bytes) else msg)
                except websockets.ConnectionClosed:
                    emit(event="closed", code=ws.close_code)
                except asyncio.TimeoutError:
                    emit(event="notclosed")
            else:
                emit(event="error", error="unknown step " + step)
                return 2
        except websockets.ConnectionClosed:
            emit(event="closed", code=ws.close_code)
            return 0
        except asyncio.TimeoutError:
            emit(event="timeout", step=step)
            await ws.close()
            return 0
    await ws.close()
    emit(event="done", code=ws.close_code)
    return 0


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--url", required=True)
    p.add_argument("--origin", default="http://localhost")
    p.add_argument("--cafile")
    p.add_argument("steps", nargs="*")
    args = p.parse_args()
    return asyncio.run(run(args))


if __name__ == "__main__":
    sys.exit(main())
