#!/usr/bin/python3
"""Plays the user's browser in login tests: set BROWSER to this file.

Called with the authorization URL as its one argument, it fetches that URL without following
redirects, sends the request a browser would make for the answer's Location (a GET of its path and
query, on a connection of its own) and reads the reply to its end. The reply's bytes are written to
the file named by FAKE_BROWSER_REPLY, when set, once the connection has ended (atomically, so a
reader never sees half of it). Exits 1, writing "error: <reason>" there instead, when the
authorization URL does not answer with a redirect or the listener cannot be reached.

FAKE_BROWSER_FIRST, when set, is a JSON list of raw requests that another local process sends to
the listener before the redirect, each on a connection of its own; the replies they got are written
as a JSON list of texts to the file named by FAKE_BROWSER_REPLY followed by ".first".

FAKE_BROWSER_HOLD, when set, is a number of connections that another local process opens to the
listener before anything else and holds open without sending a byte until the redirect's reply has
come.

FAKE_BROWSER_FLOOD, when set, starts another local process that opens connections to the listener
a few thousand a second for as long as the login lasts, each sending the start of a request line
("GET /?code=x&state=") at once and nothing more; once the listener is full of them, the redirect
is sent a few milliseconds after its connection is made, so that the listener takes the browser's
connection before its request.
"""

import collections
import json
import os
import socket
import subprocess
import sys
import time
import urllib.error
import urllib.parse
import urllib.request


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None


def keep(data):
    path = os.environ.get("FAKE_BROWSER_REPLY")
    if path:
        with open(path + ".part", "wb") as f:
            f.write(data)
        os.replace(path + ".part", path)


def location_of(url):
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}), NoRedirect)
    try:
        with opener.open(url, timeout=30) as answer:
            raise RuntimeError(f"the authorization page answered {answer.status}, not a redirect")
    except urllib.error.HTTPError as e:
        if e.code not in (301, 302, 303, 307, 308) or not e.headers.get("location"):
            raise RuntimeError(f"the authorization page answered {e.code}: {e.read()!r}") from None
        return e.headers["location"]


def exchange(target, request, pause=0.0):
    with socket.create_connection((target.hostname, target.port or 80), timeout=30) as connection:
        time.sleep(pause)
        connection.sendall(request.encode("latin-1"))
        reply = b""
        while chunk := connection.recv(4096):
            reply += chunk
    return reply


def send_first(location):
    requests = json.loads(os.environ.get("FAKE_BROWSER_FIRST", "[]"))
    replies = [exchange(urllib.parse.urlsplit(location), r).decode("latin-1") for r in requests]
    path = os.environ.get("FAKE_BROWSER_REPLY")
    if requests and path:
        with open(path + ".first.part", "w") as f:
            json.dump(replies, f)
        os.replace(path + ".first.part", path + ".first")


def follow(location, pause=0.0):
    target = urllib.parse.urlsplit(location)
    path = (target.path or "/") + (f"?{target.query}" if target.query else "")
    request = (f"GET {path} HTTP/1.1\r\nHost: {target.netloc}\r\nUser-Agent: fake-browser\r\n"
               "Accept: text/html\r\nConnection: close\r\n\r\n")
    return exchange(target, request, pause)


def flood(host, port):
    """Opens connections to host:port until killed, each sending a partial request line; the
    oldest are closed past a few hundred."""
    held = collections.deque()
    while True:
        try:
            connection = socket.create_connection((host, port), timeout=1)
            connection.sendall(b"GET /?code=x&state=")
            held.append(connection)
        except OSError:
            pass
        if len(held) > 400:
            held.popleft().close()
        time.sleep(0.0003)


def start_flood(location):
    if not os.environ.get("FAKE_BROWSER_FLOOD"):
        return None
    target = urllib.parse.urlsplit(location)
    flooder = subprocess.Popen([sys.executable, __file__, "--flood", target.hostname, str(target.port or 80)])
    time.sleep(0.5)  # the listener's slots fill up
    return flooder


def hold(location):
    target = urllib.parse.urlsplit(location)
    count = int(os.environ.get("FAKE_BROWSER_HOLD", "0"))
    return [socket.create_connection((target.hostname, target.port or 80), timeout=30) for _ in range(count)]


def main():
    try:
        location = location_of(sys.argv[1])
        held = hold(location)
        send_first(location)
        flooder = start_flood(location)
        try:
            keep(follow(location, 0.003 if flooder else 0.0))
        finally:
            if flooder:
                flooder.kill()
                flooder.wait()
        for connection in held:
            connection.close()
    except (OSError, RuntimeError) as e:
        keep(f"error: {e}".encode())
        return 1
    return 0


if __name__ == "__main__":
    if sys.argv[1:2] == ["--flood"]:
        flood(sys.argv[2], int(sys.argv[3]))
    sys.exit(main())
