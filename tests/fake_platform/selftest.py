#!/usr/bin/python3
"""Self-test of the fake platform: starts server.py, scripts answers of every kind through the
control endpoint, calls them with independent Python clients (gRPC channels, HTTP/1.1 and HTTP/2
clients, a WebSocket spoken by hand over a socket) and checks what the fake recorded."""

import base64
import hashlib
import http.client
import json
import os
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

import grpc
import h2.connection
import h2.events

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, HERE)
import server  # noqa: E402  (message classes from the same .proto files)

NO_PROXY = [("grpc.enable_http_proxy", 0)]


class Fake:
    """server.py as a subprocess and its control endpoint."""

    def __init__(self):
        self.folder = tempfile.TemporaryDirectory()
        port_file = os.path.join(self.folder.name, "ports.json")
        self.process = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(HERE, "server.py"), "--port-file", port_file,
             "--exit-with-stdin"], stdin=subprocess.PIPE)
        deadline = time.monotonic() + 30
        while not os.path.exists(port_file):
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("the fake platform did not start")
            time.sleep(0.05)
        with open(port_file) as f:
            self.ports = json.load(f)
        self.opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))

    def stop(self):
        self.process.stdin.close()  # the server stops at the end of its input
        self.process.wait(timeout=10)
        self.folder.cleanup()

    def control(self, method, path, body=None):
        """(status, JSON answer) of one control request."""
        request = urllib.request.Request(
            f"http://127.0.0.1:{self.ports['control']}{path}", method=method,
            data=None if body is None else json.dumps(body).encode())
        try:
            with self.opener.open(request, timeout=10) as answer:
                return answer.status, json.load(answer)
        except urllib.error.HTTPError as e:
            return e.code, json.load(e)

    def script(self, spec):
        status, answer = self.control("POST", "/script", spec)
        assert status == 200, answer
        return answer["id"]

    def requests(self, kind=None):
        return self.control("GET", "/requests" + (f"?kind={kind}" if kind else ""))[1]["requests"]

    def unused(self):
        return self.control("GET", "/unused")[1]["unused"]


class FakePlatformTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fake = Fake()
        cls.ports = cls.fake.ports
        with open(cls.ports["ca_file"], "rb") as f:
            cls.ca = f.read()
        cls.pb_dir = tempfile.TemporaryDirectory()
        cls.protos = server.Protos(server.DEFAULT_PROTO_DIR, cls.pb_dir.name)

    @classmethod
    def tearDownClass(cls):
        cls.fake.stop()
        cls.pb_dir.cleanup()

    def setUp(self):
        self.assertEqual(self.fake.control("POST", "/reset")[0], 200)

    def message(self, name, **fields):
        return self.protos.message_class("ai.v1." + name)(**fields)

    def channel(self, tls):
        target = f"127.0.0.1:{self.ports['grpc_tls' if tls else 'grpc']}"
        if tls:
            return grpc.secure_channel(target, grpc.ssl_channel_credentials(self.ca), NO_PROXY)
        return grpc.insecure_channel(target, NO_PROXY)

    def http(self, tls=False):
        """A connection to the REST side, closed after the test."""
        if tls:
            connection = http.client.HTTPSConnection(
                "127.0.0.1", self.ports["https"], timeout=10,
                context=ssl.create_default_context(cafile=self.ports["ca_file"]))
        else:
            connection = http.client.HTTPConnection("127.0.0.1", self.ports["http"], timeout=10)
        self.addCleanup(connection.close)
        return connection

    def websocket(self, target, headers=None):
        ws = WebSocket(self.ports["http"], target, headers or {})
        self.addCleanup(ws.sock.close)
        return ws

    def call(self, method, request=b"", tls=False, metadata=()):
        """Raw answer bytes of one unary call, or the grpc.RpcError it failed with."""
        with self.channel(tls) as channel:
            try:
                return channel.unary_unary(method)(request, metadata=metadata, timeout=10)
            except grpc.RpcError as e:
                return e

    # ------------------------------------------------------------ gRPC

    def test_grpc_answers_messages_and_statuses_over_both_transports(self):
        self.fake.script({"kind": "grpc", "match": {"method": "/ai.v1.JobService/JobGet",
                                                    "request": {"id": "j1"}},
                          "answer": {"message": {"id": "j1", "spec": {"name": "train"}}}})
        self.fake.script({"kind": "grpc", "match": {"method": "/ai.v1.JobService/JobGet"},
                          "answer": {"status": {"code": "NOT_FOUND", "message": "no such job"},
                                     "trailing_metadata": {"x-trailer": "t"}}})
        self.fake.script({"kind": "grpc", "match": {"method": "/ai.v1.MeService/MeGet"},
                          "answer": {"message": {}}})
        request = self.message("JobGetRequest", id="j1").SerializeToString()
        metadata = (("authorization", "Bearer tok"), ("x-project-id", "p1"))

        answer = self.call("/ai.v1.JobService/JobGet", request, tls=False, metadata=metadata)
        job = self.protos.message_class("ai.v1.Job").FromString(answer)
        self.assertEqual((job.id, job.spec.name), ("j1", "train"))

        failure = self.call("/ai.v1.JobService/JobGet", request, tls=True)
        self.assertEqual((failure.code(), failure.details()), (grpc.StatusCode.NOT_FOUND, "no such job"))
        self.assertIn(("x-trailer", "t"), failure.trailing_metadata())
        self.assertEqual(self.call("/ai.v1.MeService/MeGet", b"", tls=True), b"")

        first, second, me = self.fake.requests("grpc")
        self.assertEqual(first["request"], {"id": "j1"})
        self.assertEqual((first["metadata"]["authorization"], first["metadata"]["x-project-id"]),
                         ("Bearer tok", "p1"))
        self.assertEqual([r["tls"] for r in (first, second, me)], [False, True, True])
        self.assertEqual([r["script"] for r in (first, second, me)], [1, 2, 3])
        self.assertEqual((me["request_type"], me["request"]), ("google.protobuf.Empty", {}))
        self.assertFalse(first["unknown_fields"])

    def test_grpc_records_unknown_fields_and_refuses_what_was_not_scripted(self):
        self.fake.script({"kind": "grpc", "match": {"method": "/ai.v1.JobService/JobKill"},
                          "answer": {}, "times": 0})
        known = self.message("JobKillRequest", id="j1").SerializeToString()
        self.assertEqual(self.call("/ai.v1.JobService/JobKill", known), b"")
        self.assertEqual(self.call("/ai.v1.JobService/JobKill", known + b"\xf8\x06\x01"), b"")
        for method in ("/ai.v1.JobService/JobGet", "/ai.v1.JobService/JobGetEverything"):
            self.assertEqual(self.call(method).code(), grpc.StatusCode.UNIMPLEMENTED)
        self.assertEqual(self.call("/ai.v1.JobService/JobKill", b"\xff").code(), grpc.StatusCode.INTERNAL)
        records = self.fake.requests("grpc")
        self.assertEqual([r.get("unknown_fields") for r in records], [False, True, False, None, None])
        self.assertEqual([r["script"] for r in records], [1, 1, None, None, None])
        self.assertEqual(self.fake.unused(), [])

    def test_scripts_with_mistakes_are_refused(self):
        cases = [
            ({"kind": "grpc", "match": {"method": "/ai.v1.JobService/JobFetch"}}, "unknown gRPC method"),
            ({"kind": "grpc", "match": {"method": "/ai.v1.JobService/JobGet", "request": {"job": 1}}},
             "match.request"),
            ({"kind": "grpc", "match": {"method": "/ai.v1.JobService/JobGet"},
              "answer": {"message": {"name": "x"}}}, "answer.message"),
            ({"kind": "grpc", "match": {"method": "/ai.v1.JobService/JobGet"},
              "answer": {"type": "ai.v1.Nothing"}}, "unknown message type"),
            ({"kind": "grpc", "match": {"method": "/ai.v1.JobService/JobGet"},
              "answer": {"status": {"code": "NOPE"}}}, "unknown gRPC status code"),
            ({"kind": "rest", "match": {"path": "/x"}, "answer": {"json": {}, "body": ""}}, "give one of"),
            ({"kind": "rest", "answer": {"stauts": 200}}, "unknown key(s) stauts"),
            ({"kind": "ws", "answer": {"frames": [{"data": "x"}]}}, "channel byte"),
            ({"kind": "ws", "answer": {"frames": [{"expect_bytes": 3}]}}, "needs a channel byte"),
            ({"kind": "ws", "answer": {"frames": [{"expect": 1, "channel": 256}]}}, "0 to 255"),
            ({"kind": "ws", "answer": {"frames": [{"sleep_ms": 1, "channel": 1}]}}, "takes no channel"),
            ({"kind": "token", "answer": {"client_id": "c"}}, "client_secret"),
            ({"kind": "token", "answer": {"client_id": "c", "client_secret": "s", "grant": "implicit"}},
             "answer.grant"),
            ({"kind": "authorize", "answer": {"client_id": "c"}}, "redirect_uri"),
            ({"kind": "rest", "times": -1}, '"times"'),
            ({"kind": "smtp"}, '"kind"'),
        ]
        for spec, fragment in cases:
            with self.subTest(spec=spec):
                status, answer = self.fake.control("POST", "/script", spec)
                self.assertEqual(status, 400)
                self.assertIn(fragment, answer["error"])
        self.assertEqual(self.fake.unused(), [])

    def test_scripts_answer_in_order_and_unused_ones_are_reported(self):
        ids = [self.fake.script({"kind": "grpc", "match": {"method": "/ai.v1.JobService/JobGet"},
                                 "answer": {"message": {"id": name}}, "times": times})
               for name, times in (("a", 1), ("b", 2))]
        never = self.fake.script({"kind": "rest", "match": {"path": "/never"}, "times": 0})
        job = self.protos.message_class("ai.v1.Job")
        answers = [job.FromString(self.call("/ai.v1.JobService/JobGet")).id for _ in range(2)]
        self.assertEqual(answers, ["a", "b"])
        self.assertEqual([(u["id"], u["used"]) for u in self.fake.unused()], [(ids[1], 1), (never, 0)])

    # ------------------------------------------------------------ REST

    def test_rest_over_cleartext_http1_and_tls_http2(self):
        self.fake.script({"kind": "rest", "match": {"method": "POST", "path": "/v1/jobs",
                                                    "query": {"b": "x y"}, "json": {"name": "n"}},
                          "answer": {"status": 201, "headers": {"X-Custom": "1"}, "json": {"id": "j"}}})
        self.fake.script({"kind": "rest", "match": {"path": "/v1/me"}, "answer": {"body": "hello"}})
        connection = self.http()
        connection.request("POST", "/v1/jobs?a=1&a=2&b=x+y", body=b'{"name": "n", "x": 1}',
                           headers={"X-Project-Id": "p1"})
        answer = connection.getresponse()
        self.assertEqual((answer.status, answer.getheader("x-custom"), json.load(answer)),
                         (201, "1", {"id": "j"}))
        status, body = h2_get(self.ports["https"], self.ports["ca_file"], "/v1/me")
        self.assertEqual((status, body), (200, b"hello"))

        post, get = self.fake.requests("rest")
        self.assertEqual((post["query"], post["query_pairs"]),
                         ("a=1&a=2&b=x+y", [["a", "1"], ["a", "2"], ["b", "x y"]]))
        self.assertEqual((post["headers"]["x-project-id"], post["json"], post["http_version"]),
                         ("p1", {"name": "n", "x": 1}, "1.1"))
        self.assertEqual((get["method"], get["http_version"], get["tls"]), ("GET", "2", True))

    def test_rest_body_broken_off_and_unscripted_request(self):
        self.fake.script({"kind": "rest", "match": {"path": "/logs"},
                          "answer": {"chunks": ["line 1\n", "line 2\n"], "end": "drop"}})
        connection = self.http()
        connection.request("GET", "/logs")
        answer = connection.getresponse()
        with self.assertRaises(http.client.IncompleteRead) as broken:
            answer.read()
        self.assertEqual(broken.exception.partial, b"line 1\nline 2\n")
        connection = self.http()
        connection.request("GET", "/logs")
        self.assertEqual(connection.getresponse().status, 501)
        self.assertEqual([r["script"] for r in self.fake.requests()], [1, None])

    # ------------------------------------------------------------ token endpoint

    def test_token_endpoint_checks_client_and_user(self):
        self.fake.script({"kind": "token", "times": 0, "answer": {
            "client_id": "cli ent", "client_secret": "s:ecret", "username": "ann", "password": "pw",
            "claims": {"project": "p1", "exp": 1700000000}}})
        good = {"grant_type": "password", "username": "ann", "password": "pw", "scope": "all"}
        cases = [  # client (None: in the body instead of Basic), form, status, error or claims
            (("cli ent", "s:ecret"), good, 200, {"project": "p1", "exp": 1700000000}),
            (("cli ent", "wrong"), good, 401, "invalid_client"),
            (None, dict(good, client_id="cli ent", client_secret="s:ecret"), 401, "invalid_client"),
            (("cli ent", "s:ecret"), dict(good, password="no"), 400, "invalid_grant"),
            (("cli ent", "s:ecret"), dict(good, grant_type="client_credentials"), 400,
             "unsupported_grant_type"),
        ]
        for client, form, status, expected in cases:
            with self.subTest(client=client, form=form):
                headers = {"Content-Type": "application/x-www-form-urlencoded"}
                if client:
                    pair = ":".join(urllib.parse.quote_plus(p) for p in client)
                    headers["Authorization"] = "Basic " + base64.b64encode(pair.encode()).decode()
                connection = self.http(tls=True)
                connection.request("POST", "/api//oauth/token", urllib.parse.urlencode(form), headers)
                answer = connection.getresponse()
                body = json.load(answer)
                self.assertEqual(answer.status, status)
                if status == 200:
                    self.assertEqual(body["token_type"], "bearer")
                    payload = body["access_token"].split(".")[1]
                    self.assertEqual(json.loads(base64.urlsafe_b64decode(payload + "==")), expected)
                else:
                    self.assertEqual(body["error"], expected)
        records = self.fake.requests("token")
        self.assertEqual([r["client_auth"] for r in records], ["basic", "basic", "body", "basic", "basic"])
        self.assertEqual(records[0]["form"]["scope"], "all")

    def test_authorization_code_grant_with_pkce(self):
        redirect = "http://127.0.0.1:9/"
        self.fake.script({"kind": "authorize", "times": 2, "answer": {
            "client_id": "cli", "redirect_uri": redirect, "code": "c=1/2"}})
        self.fake.script({"kind": "token", "times": 0, "answer": {
            "client_id": "cli", "client_secret": "sec", "grant": "authorization_code"}})
        verifier = "v" * 43
        challenge = base64.urlsafe_b64encode(hashlib.sha256(verifier.encode()).digest()).rstrip(b"=")
        query = {"response_type": "code", "client_id": "cli", "redirect_uri": redirect, "state": "s t",
                 "code_challenge": challenge.decode(), "code_challenge_method": "S256"}

        def authorize(**changes):
            connection = self.http()
            connection.request("GET", "/x/oauth/authorize?" + urllib.parse.urlencode(dict(query, **changes)))
            answer = connection.getresponse()
            return answer.status, answer.getheader("location"), answer.read()

        status, location, _ = authorize()
        self.assertEqual((status, location), (302, redirect + "?code=c%3D1%2F2&state=s+t"))
        status, location, body = authorize(code_challenge_method="plain")
        self.assertEqual((status, location, json.loads(body)["error"]), (400, None, "invalid_request"))

        def exchange(**changes):
            form = dict({"grant_type": "authorization_code", "code": "c=1/2", "redirect_uri": redirect,
                         "code_verifier": verifier}, **changes)
            basic = base64.b64encode(b"cli:sec").decode()
            connection = self.http()
            connection.request("POST", "/oauth/token", urllib.parse.urlencode(form),
                               {"Authorization": "Basic " + basic,
                                "Content-Type": "application/x-www-form-urlencoded"})
            answer = connection.getresponse()
            return answer.status, json.load(answer)

        cases = [  # the code stays until it is exchanged, then it is refused
            ({"code_verifier": "w" * 43}, 400, "invalid_grant"),
            ({"redirect_uri": "http://127.0.0.1:9/other"}, 400, "invalid_grant"),
            ({"grant_type": "password"}, 400, "unsupported_grant_type"),
            ({}, 200, None),
            ({}, 400, "invalid_grant"),
        ]
        for changes, status, error in cases:
            with self.subTest(changes=changes):
                got, body = exchange(**changes)
                self.assertEqual(got, status)
                self.assertEqual(body.get("error"), error)
        self.assertEqual([r["outcome"] for r in self.fake.requests("authorize")], ["ok", "invalid_request"])

    def test_browser_script_follows_the_redirect_to_a_listener(self):
        listener = socket.create_server(("127.0.0.1", 0))
        self.addCleanup(listener.close)
        redirect = f"http://127.0.0.1:{listener.getsockname()[1]}"
        self.fake.script({"kind": "authorize", "answer": {"client_id": "cli", "redirect_uri": redirect,
                                                          "query": "code=a=b&state={state}"}})
        url = f"http://127.0.0.1:{self.ports['http']}/oauth/authorize?" + urllib.parse.urlencode({
            "response_type": "code", "client_id": "cli", "redirect_uri": redirect, "state": "xyz",
            "code_challenge": "c", "code_challenge_method": "S256"})
        reply = os.path.join(self.pb_dir.name, "reply")
        browser = subprocess.Popen([os.path.join(HERE, "browser.py"), url],
                                   env=dict(os.environ, FAKE_BROWSER_REPLY=reply))
        connection, _ = listener.accept()
        with connection, connection.makefile("rb") as lines:
            self.assertEqual(lines.readline(), b"GET /?code=a=b&state=xyz HTTP/1.1\r\n")
            connection.sendall(b"HTTP/1.1 200 OK\n\nbye\n")
        self.assertEqual(browser.wait(timeout=10), 0)
        with open(reply, "rb") as f:
            self.assertEqual(f.read(), b"HTTP/1.1 200 OK\n\nbye\n")

    # ------------------------------------------------------------ WebSocket

    def test_websocket_exec_framing_and_close(self):
        self.fake.script({"kind": "ws", "match": {"path": "/job/j1/exec", "query": {"tty": "true"}},
                          "answer": {"frames": [{"channel": 1, "data": "out"}, {"expect": 2},
                                                {"channel": 2, "data_base64": "AP8="}]}})
        ws = self.websocket("/job/j1/exec?stdin=true&tty=true&command=ls&command=-la",
                            {"Sec-WebSocket-Protocol": ""})
        self.assertEqual(ws.status, 101)
        self.assertEqual(ws.headers.get("sec-websocket-protocol"), "")
        self.assertEqual(ws.read(), (2, b"\x01out"))
        ws.send(2, b"\x00ls\n")
        ws.send(2, b'\x04{"Height":24,"Width":80}')
        self.assertEqual(ws.read(), (2, b"\x02\x00\xff"))
        self.assertEqual(ws.read(), (8, struct.pack("!H", 1000)))
        (record,) = self.fake.requests("ws")
        self.assertEqual(record["query_pairs"][-2:], [["command", "ls"], ["command", "-la"]])
        self.assertEqual([(f["channel"], f["data"]) for f in record["received"]],
                         [(0, "ls\n"), (4, '{"Height":24,"Width":80}')])

    def test_websocket_waits_for_bytes_and_frames_on_one_channel(self):
        self.fake.script({"kind": "ws", "match": {"path": "/job/j1/exec"},
                          "answer": {"frames": [{"expect_bytes": 5, "channel": 0},
                                                {"channel": 1, "data": "typed"},
                                                {"expect": 2, "channel": 4},
                                                {"channel": 1, "data": "resized"}]}})
        ws = self.websocket("/job/j1/exec")
        ws.send(2, b'\x04{"Height":24,"Width":80}')
        for chunk in (b"\x00ab", b"\x00cde"):  # five bytes in two frames, a size between
            ws.send(2, chunk)
        self.assertEqual(ws.read(), (2, b"\x01typed"))
        ws.send(2, b'\x04{"Height":30,"Width":100}')
        self.assertEqual(ws.read(), (2, b"\x01resized"))
        self.assertEqual(ws.read(), (8, struct.pack("!H", 1000)))
        self.assertNotIn("error", self.fake.requests("ws")[-1])

    def test_websocket_drop_reject_and_subprotocol_answers(self):
        self.fake.script({"kind": "ws", "match": {"path": "/drop"},
                          "answer": {"frames": [{"text": "line"}], "end": "drop"}})
        self.fake.script({"kind": "ws", "match": {"path": "/reject"},
                          "answer": {"reject": {"status": 200, "body": "no"}}})
        self.fake.script({"kind": "ws", "match": {"path": "/other"},
                          "answer": {"subprotocol": "other", "frames": [{"expect": 1}]}})
        ws = self.websocket("/drop")
        self.assertEqual((ws.status, ws.read()), (101, (1, b"line")))
        self.assertEqual(ws.read(), None)  # the connection ends without a close frame
        self.assertEqual(self.websocket("/reject").status, 200)
        ws = self.websocket("/other", {"Sec-WebSocket-Protocol": ""})
        self.assertEqual(ws.headers.get("sec-websocket-protocol"), "other")
        ws.sock.close()  # before sending the frame the script waits for
        deadline = time.monotonic() + 5
        while "error" not in self.fake.requests("ws")[-1] and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertEqual(self.fake.requests("ws")[-1].get("error"),
                         "the client sent 0 of the 1 frames the script waited for")


def h2_get(port, ca_file, path):
    """(status, body) of one GET over TLS with HTTP/2 agreed by ALPN."""
    context = ssl.create_default_context(cafile=ca_file)
    context.set_alpn_protocols(["h2"])
    with context.wrap_socket(socket.create_connection(("127.0.0.1", port), timeout=10),
                             server_hostname="localhost") as sock:
        assert sock.selected_alpn_protocol() == "h2"
        connection = h2.connection.H2Connection()
        connection.initiate_connection()
        connection.send_headers(1, [(":method", "GET"), (":path", path), (":scheme", "https"),
                                    (":authority", "localhost")], end_stream=True)
        sock.sendall(connection.data_to_send())
        status, body = None, b""
        while True:
            for event in connection.receive_data(sock.recv(65536)):
                if isinstance(event, h2.events.ResponseReceived):
                    status = int(dict(event.headers)[b":status"])
                elif isinstance(event, h2.events.DataReceived):
                    body += event.data
                    connection.acknowledge_received_data(len(event.data), 1)
                elif isinstance(event, h2.events.StreamEnded):
                    connection.close_connection()
                    sock.sendall(connection.data_to_send())
                    return status, body
            sock.sendall(connection.data_to_send())


class WebSocket:
    """The client side of RFC 6455 over a plain socket, no extensions."""

    def __init__(self, port, target, headers):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        key = base64.b64encode(os.urandom(16)).decode()
        lines = [f"GET {target} HTTP/1.1", f"Host: 127.0.0.1:{port}", "Connection: Upgrade",
                 "Upgrade: websocket", "Sec-WebSocket-Version: 13", f"Sec-WebSocket-Key: {key}"]
        lines += [f"{n}: {v}" for n, v in headers.items()]
        self.sock.sendall(("\r\n".join(lines) + "\r\n\r\n").encode())
        self.buffer = b""
        while b"\r\n\r\n" not in self.buffer:
            self.buffer += self.sock.recv(4096)
        head, self.buffer = self.buffer.split(b"\r\n\r\n", 1)
        status_line, *header_lines = head.decode("latin-1").split("\r\n")
        self.status = int(status_line.split()[1])
        self.headers = {n.lower(): v.strip() for n, v in (h.split(":", 1) for h in header_lines)}
        if self.status == 101:
            accept = base64.b64encode(hashlib.sha1(
                (key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11").encode()).digest()).decode()
            assert self.headers["sec-websocket-accept"] == accept

    def take(self, n):
        while len(self.buffer) < n:
            data = self.sock.recv(4096)
            if not data:
                raise EOFError
            self.buffer += data
        out, self.buffer = self.buffer[:n], self.buffer[n:]
        return out

    def read(self):
        """(opcode, payload) of the next frame, None when the connection ends."""
        try:
            first, second = self.take(2)
            length = second & 0x7F
            if length >= 126:
                length = int.from_bytes(self.take(2 if length == 126 else 8), "big")
            return first & 0x0F, self.take(length)
        except EOFError:
            return None

    def send(self, opcode, payload):
        mask = os.urandom(4)
        header = bytes([0x80 | opcode, 0x80 | len(payload)]) if len(payload) < 126 else \
            bytes([0x80 | opcode, 0x80 | 126]) + struct.pack("!H", len(payload))
        self.sock.sendall(header + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))


if __name__ == "__main__":
    unittest.main()
