#!/usr/bin/python3
"""An HTTP/1.1 proxy in front of the object store that breaks requests on demand, for the tests of
the back ends' retries and stream errors. One request per connection: every answer it relays says
"Connection: close".

    /usr/bin/python3 tests/services/fault_proxy.py --upstream 127.0.0.1:PORT --port-file FILE

It listens on a free port of 127.0.0.1 and writes the port number to FILE once it accepts. Requests
to /__faults are its own:
    PUT /__faults   a JSON list of rules, replacing the rules and forgetting the requests seen
    GET /__faults   {"seen": [[method, path, time], ...]}: every other request received, in order,
                    with when it came (seconds on the monotonic clock)
A rule applies to requests of its "method" (any method without one) and its "path" (the path
without the query; any path without one), when it has a "query", to requests whose query holds that
text, while its "times" last (-1: for ever), the first rule that
applies acting:
    {"action": "status", "status": 503}   answers that status itself
    {"action": "redirect", "status": 307, "location": URL}   answers that redirect itself
    {"action": "answer", "status": 200, "headers": {NAME: VALUE}, "body": TEXT}   answers that
                                          itself (the body's characters as bytes 0-255), as a store
                                          would that sent other headers or other bytes
    {"action": "cut_request", "after": N} reads N bytes of the request body, then closes
    {"action": "cut_response", "after": N} relays the answer's head and N bytes of its body, then closes
    {"action": "silence"}                 reads the request and never answers, until the client goes
    {"action": "trickle_head", "rate": N} answers a head that never ends (a status line, then header
                                          lines of padding), N bytes a second
    {"action": "trickle_body", "rate": N} relays the answer's head at once, and its body N bytes a second;
                                          with "body" (and "status", "headers"), answers that itself,
                                          its head at once: the trickle then begins the moment the
                                          request is read, however long the store would take to answer
    {"action": "endless", "status": 200, "headers": {NAME: VALUE}, "body": TEXT, "line": TEXT}
                                          answers that itself, without a length: the body, then the
                                          line again and again, "{n}" in it counting up from 1, as
                                          fast as the client reads; with "pkt": true, the line as a
                                          git pkt-line (its length in four hexadecimal digits first)
    {"action": "keep_alive", "blanks": S, "every": E}   answers 200 (or its "status") and a head at once, as a store does
                                          that keeps a long piece of work alive, then a blank every E
                                          seconds for S seconds, then the body of the store's own
                                          answer to the request
                                          (with "declaration": true, an XML declaration first, as S3
                                          stores send, and none before the store's own body)
    {"action": "keep_alive", "silent": true}   answers 200 and a head at once, then nothing until the
                                          client gives up; the request never reaches the store
    {"action": "keep_alive", "forever": true, "every": E, "line": TEXT}   answers 200 and a head at
                                          once (and the declaration when asked), then TEXT (a blank
                                          when none) every E seconds until the client gives up, for
                                          ten minutes at most; the request never reaches the store
"""

import argparse
import asyncio
import json
import os
import time

RULES = []
SEEN = []


async def read_head(reader):
    head = await reader.readuntil(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    headers = [tuple(part.strip() for part in line.split(":", 1)) for line in lines[1:] if ":" in line]
    return lines[0], headers


def header(headers, name):
    for key, value in headers:
        if key.lower() == name:
            return value
    return None


def write_head(writer, first_line, headers):
    kept = [(k, v) for k, v in headers if k.lower() not in ("connection", "keep-alive")]
    kept.append(("Connection", "close"))
    writer.write((first_line + "\r\n" + "".join("%s: %s\r\n" % kv for kv in kept) + "\r\n").encode("latin-1"))


def answer(writer, status, body):
    write_head(writer, "HTTP/1.1 %d Injected" % status, [("Content-Length", str(len(body))),
                                                         ("Content-Type", "text/plain")])
    writer.write(body)


async def trickle(writer, data, rate):
    """Sends `data` `rate` bytes a second."""
    for at in range(0, len(data), rate):
        writer.write(data[at:at + rate])
        await writer.drain()
        await asyncio.sleep(1)


def rule_for(method, path, query):
    for rule in RULES:
        if rule.get("method", method) == method and rule.get("path", path) == path \
                and rule.get("query", "") in query and rule.get("times", -1) != 0:
            if rule.get("times", -1) > 0:
                rule["times"] -= 1
            return rule
    return None


async def relay(reader, writer, length):
    while length > 0:
        chunk = await reader.read(min(length, 1 << 16))
        if not chunk:
            raise ConnectionError("ended early")
        writer.write(chunk)
        await writer.drain()
        length -= len(chunk)


async def keep_alive(client_reader, client_writer, upstream, rule, request_line, headers, length):
    body = await client_reader.readexactly(length)
    write_head(client_writer, "HTTP/1.1 %d Kept" % rule.get("status", 200), [("Content-Type", "application/xml")])
    await client_writer.drain()
    if rule.get("silent"):
        await client_reader.read()
        return
    declaration = b'<?xml version="1.0" encoding="UTF-8"?>\n'
    if rule.get("forever"):
        if rule.get("declaration"):
            client_writer.write(declaration)
        line = rule.get("line", " ").encode("latin-1")
        end = time.monotonic() + 600
        while time.monotonic() < end and not client_writer.is_closing():
            await asyncio.sleep(rule["every"])
            client_writer.write(line)
            await client_writer.drain()
        return
    host, port = upstream.rsplit(":", 1)
    up_reader, up_writer = await asyncio.open_connection(host, int(port))
    write_head(up_writer, request_line, headers)
    up_writer.write(body)
    await up_writer.drain()
    if rule.get("declaration"):
        client_writer.write(declaration)
    end = time.monotonic() + rule["blanks"]
    while time.monotonic() < end:
        await asyncio.sleep(rule["every"])
        client_writer.write(b" ")
        await client_writer.drain()
    _, answer_headers = await read_head(up_reader)
    left = header(answer_headers, "content-length")
    answer_body = b""
    if (header(answer_headers, "transfer-encoding") or "").lower() == "chunked":
        while True:
            size = int((await up_reader.readuntil(b"\r\n")).split(b";")[0], 16)
            answer_body += await up_reader.readexactly(size)
            await up_reader.readexactly(2)
            if size == 0:
                break
    else:
        answer_body = await (up_reader.readexactly(int(left)) if left is not None else up_reader.read())
    if rule.get("declaration"):
        answer_body = answer_body.lstrip()
        if answer_body.startswith(b"<?xml"):
            answer_body = answer_body[answer_body.index(b"?>") + 2:]
    client_writer.write(answer_body)
    up_writer.close()


async def serve(client_reader, client_writer, upstream):
    try:
        request_line, headers = await read_head(client_reader)
        method, path = request_line.split(" ")[:2]
        length = int(header(headers, "content-length") or 0)
        if path.startswith("/__faults"):
            body = await client_reader.readexactly(length)
            if method == "PUT":
                RULES[:] = json.loads(body)
                SEEN.clear()
            answer(client_writer, 200, json.dumps({"seen": SEEN}).encode())
            return
        SEEN.append([method, path, time.monotonic()])
        rule = rule_for(method, path.split("?", 1)[0], path.partition("?")[2])
        action = rule and rule["action"]
        if action == "status":
            await client_reader.readexactly(length)
            answer(client_writer, rule["status"], b"injected failure")
            return
        if action == "redirect":
            await client_reader.readexactly(length)
            write_head(client_writer, "HTTP/1.1 %d Redirected" % rule["status"],
                       [("Location", rule["location"]), ("Content-Length", "0")])
            return
        if action == "answer":
            await client_reader.readexactly(length)
            body = rule.get("body", "").encode("latin-1")
            write_head(client_writer, "HTTP/1.1 %d Answered" % rule.get("status", 200),
                       [("Content-Length", str(len(body)))] + list(rule.get("headers", {}).items()))
            if method != "HEAD":
                client_writer.write(body)
            return
        if action == "keep_alive":
            await keep_alive(client_reader, client_writer, upstream, rule, request_line, headers, length)
            return
        if action == "cut_request":
            await client_reader.readexactly(min(length, rule["after"]))
            return
        if action == "silence":
            await client_reader.readexactly(length)
            while await client_reader.read(1 << 16):
                pass
            return
        if action == "trickle_head":
            await client_reader.readexactly(length)
            head = b"HTTP/1.1 200 OK\r\n" + b"".join(b"X-Padding-%d: %s\r\n" % (n, b"p" * 60) for n in range(10000))
            await trickle(client_writer, head, rule["rate"])
            return
        if action == "trickle_body" and "body" in rule:
            await client_reader.readexactly(length)
            write_head(client_writer, "HTTP/1.1 %d Answered" % rule.get("status", 200),
                       list(rule.get("headers", {}).items()))
            await trickle(client_writer, rule["body"].encode("latin-1"), rule["rate"])
            return
        if action == "endless":
            await client_reader.readexactly(length)
            write_head(client_writer, "HTTP/1.1 %d Answered" % rule.get("status", 200),
                       list(rule.get("headers", {}).items()))
            client_writer.write(rule.get("body", "").encode("latin-1"))
            n = 0
            while True:
                batch = []
                for _ in range(1000):
                    n += 1
                    line = rule["line"].replace("{n}", str(n)).encode("latin-1")
                    batch.append(b"%04x%s" % (len(line) + 4, line) if rule.get("pkt") else line)
                client_writer.write(b"".join(batch))
                await client_writer.drain()
        host, port = upstream.rsplit(":", 1)
        up_reader, up_writer = await asyncio.open_connection(host, int(port))
        write_head(up_writer, request_line, headers)
        await relay(client_reader, up_writer, length)
        status_line, answer_headers = await read_head(up_reader)
        write_head(client_writer, status_line, answer_headers)
        if method == "HEAD":
            return
        left = header(answer_headers, "content-length")
        limit = rule["after"] if action == "cut_response" else None
        if action == "trickle_body":
            body = await up_reader.read() if left is None else await up_reader.readexactly(int(left))
            await trickle(client_writer, body, rule["rate"])
            return
        while True:
            want = 1 << 16 if limit is None else min(1 << 16, limit)
            if want == 0:
                break
            chunk = await up_reader.read(want)
            if not chunk:
                break
            client_writer.write(chunk)
            await client_writer.drain()
            if limit is not None:
                limit -= len(chunk)
            if left is not None:
                left = str(int(left) - len(chunk))
                if left == "0":
                    break
        up_writer.close()
    except (ConnectionError, asyncio.IncompleteReadError, ValueError):
        pass
    finally:
        try:
            await client_writer.drain()
        except ConnectionError:
            pass
        client_writer.close()


async def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--upstream", required=True)
    parser.add_argument("--port-file", required=True)
    args = parser.parse_args()
    server = await asyncio.start_server(lambda r, w: serve(r, w, args.upstream), "127.0.0.1", 0)
    port = server.sockets[0].getsockname()[1]
    with open(args.port_file + ".tmp", "w") as f:
        f.write("%d\n" % port)
    os.replace(args.port_file + ".tmp", args.port_file)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())
