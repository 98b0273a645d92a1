#!/usr/bin/python3
"""WebSocket servers on 127.0.0.1 for the client's framing tests.

Two listeners, both written to the port file as {"library": port, "raw": port}:

* library: Python's `websockets` server, an independent implementation of the protocol. It refuses
  unmasked client frames on its own. The request path picks the behaviour:
    /echo       every message is sent back as it came (text as text, binary as binary)
    /fragments  sends the text "hé" "llo" " wörld" and the binary 00 01 | 02 as fragmented
                messages, then closes with 1000
    /ping       pings with "are you there?", waits for the pong, sends the text "pong seen", closes
    /close      closes at once with code 4001 and the reason "done here"

* raw: a hand-written HTTP/1.1 server for what a correct server never does. Query parameters:
    answer=ok|wrong-accept|status-200|no-upgrade|connection-keep-alive   the handshake answer
    send=<hex>     bytes sent right after a 101 answer (frames the client must judge)
    hold=1         after `send`, keep reading until the client goes (default: close the socket)
    record=<path>  when the client goes, writes there a JSON record: the request head as received
                   and the frames the client sent, decoded here ({"fin", "opcode", "masked",
                   "mask", "payload"} with the mask and the unmasked payload in hex)

The process ends when its standard input ends, so it never outlives the test that started it.
"""

import argparse
import asyncio
import base64
import hashlib
import json
import os
import sys
import urllib.parse

import websockets

GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


async def library_handler(ws, path=None):
    path = urllib.parse.urlsplit(path or ws.path).path
    if path == "/echo":
        async for message in ws:
            await ws.send(message)
    elif path == "/fragments":
        await ws.send(["hé", "llo", " wörld"])
        await ws.send([b"\x00\x01", b"\x02"])
        await ws.close(1000)
    elif path == "/ping":
        waiter = await ws.ping(b"are you there?")
        await asyncio.wait_for(waiter, 5)
        await ws.send("pong seen")
        await ws.close(1000)
    elif path == "/close":
        await ws.close(4001, "done here")


def accept_for(key):
    return base64.b64encode(hashlib.sha1(key.encode() + GUID).digest()).decode()


def answer_for(kind, key):
    if kind == "status-200":
        return b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello"
    lines = ["HTTP/1.1 101 Switching Protocols"]
    if kind != "no-upgrade":
        lines.append("Upgrade: websocket")
    lines.append("Connection: keep-alive" if kind == "connection-keep-alive" else "Connection: Upgrade")
    lines.append("Sec-WebSocket-Accept: " + accept_for("x" + key if kind == "wrong-accept" else key))
    return ("\r\n".join(lines) + "\r\n\r\n").encode()


def decode_frames(data):
    frames = []
    while len(data) >= 2:
        b0, b1 = data[0], data[1]
        size, at = b1 & 0x7F, 2
        if size == 126:
            size, at = int.from_bytes(data[2:4], "big"), 4
        elif size == 127:
            size, at = int.from_bytes(data[2:10], "big"), 10
        masked = bool(b1 & 0x80)
        mask = data[at:at + 4] if masked else b""
        at += len(mask)
        payload = data[at:at + size]
        if len(payload) < size:
            break
        if masked:
            payload = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        frames.append({"fin": bool(b0 & 0x80), "opcode": b0 & 0x0F, "masked": masked,
                       "mask": mask.hex(), "payload": payload.hex()})
        data = data[at + size:]
    return frames


async def raw_handler(reader, writer):
    head = b""
    try:
        head = await reader.readuntil(b"\r\n\r\n")
    except (asyncio.IncompleteReadError, asyncio.LimitOverrunError):
        writer.close()
        return
    text = head.decode("latin-1")
    target = text.split(" ")[1]
    query = dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(target).query))
    key = ""
    for line in text.split("\r\n")[1:]:
        name, _, value = line.partition(":")
        if name.lower() == "sec-websocket-key":
            key = value.strip()
    kind = query.get("answer", "ok")
    writer.write(answer_for(kind, key))
    received = b""
    if kind != "status-200":
        writer.write(bytes.fromhex(query.get("send", "")))
        await writer.drain()
        if query.get("hold") or query.get("record"):
            try:
                while chunk := await asyncio.wait_for(reader.read(65536), 10):
                    received += chunk
            except (asyncio.TimeoutError, ConnectionError):
                pass
    writer.close()
    if "record" in query:
        record = {"head": text, "frames": decode_frames(received)}
        temporary = query["record"] + ".tmp"
        with open(temporary, "w") as out:
            json.dump(record, out)
        os.replace(temporary, query["record"])


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    args = parser.parse_args()
    library = await websockets.serve(library_handler, "127.0.0.1", 0, max_size=None, compression=None)
    raw = await asyncio.start_server(raw_handler, "127.0.0.1", 0)
    ports = {"library": library.sockets[0].getsockname()[1], "raw": raw.sockets[0].getsockname()[1]}
    temporary = args.port_file + ".tmp"
    with open(temporary, "w") as out:
        json.dump(ports, out)
    os.replace(temporary, args.port_file)
    # Ends with the test: its end of our standard input.
    loop = asyncio.get_running_loop()
    await loop.run_in_executor(None, sys.stdin.buffer.read)


if __name__ == "__main__":
    asyncio.run(main())
