#!/usr/bin/python3
"""Fake platform for zembu's client and end-to-end tests.

One process, all on 127.0.0.1:
  * gRPC (packages ai.v1 and ai.v1Admin), cleartext and TLS: every method of the service tables
    below, messages encoded and decoded by Python's protobuf runtime from the
    .proto files of the codec's oracle, compiled at start-up;
  * REST, the OAuth2 token endpoint and WebSocket on one ASGI app, served by
    hypercorn in cleartext HTTP/1.1 and over TLS with HTTP/1.1 and HTTP/2;
  * a JSON control endpoint through which a test scripts answers and reads back
    what the fake received (see README.md beside this file).

Usage: server.py --port-file PATH [--proto-dir DIR] [--exit-with-stdin] [--verbose]
The port file is written (atomically) once every port listens.
"""

import argparse
import asyncio
import base64
import glob
import hashlib
import hmac
import http.server
import importlib
import json
import os
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
from concurrent import futures

import grpc
from google.protobuf import empty_pb2, json_format, symbol_database  # noqa: F401 (registers Empty)
from google.protobuf.message import DecodeError
from hypercorn.asyncio.run import worker_serve
from hypercorn.asyncio.tcp_server import TCPServer
from hypercorn.config import Config, Sockets
from hypercorn.events import Closed

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_PROTO_DIR = os.path.join(HERE, "..", "..", "zembu_grpc", "tests", "oracle")

# ---------------------------------------------------------------- service table

EMPTY = "google.protobuf.Empty"

# Service name -> (method, request type, answer type); types without a dot live in ai.v1.
SERVICES = {
    "AppService": [
        ("AppCreate", "AppCreateRequest", "App"),
        ("AppDataSync", "AppDataSyncRequest", "DataSync"),
        ("AppDelete", "AppDeleteRequest", EMPTY),
        ("AppGet", "AppGetRequest", "App"),
        ("AppGetAll", "AppGetAllRequest", "AppList"),
        ("AppStart", "AppStartRequest", EMPTY),
        ("AppStop", "AppStopRequest", EMPTY),
        ("AppUpdateImage", "AppUpdateImageRequest", "AppUpdateImageResponse"),
        ("AppUpdateLabel", "AppUpdateLabelRequest", EMPTY),
        ("AppUpdateScalingStrategy", "AppUpdateScalingStrategyRequest", EMPTY),
    ],
    "CapabilitiesService": [
        ("CapabilitiesGetProjectNotebookWorkspaceRetentionPolicy", EMPTY,
         "NotebookWorkspaceBackupRetentionPolicy"),
        ("CapabilitiesUpdateProjectNotebookWorkspaceRetentionPolicy",
         "UpdateNotebookWorkspaceRetentionPolicyRequest", "NotebookWorkspaceBackupRetentionPolicy"),
    ],
    "DataStoreService": [
        ("DataStoreDelete", "DataStoreDeleteRequest", EMPTY),
        ("DataStoreEdit", "DataStoreEditRequest", EMPTY),
        ("DataStoreGet", "DataStoreGetRequest", "DataStore"),
        ("DataStoreGetAll", "DataStoreGetAllRequest", "DataStoreList"),
        ("DataStoreGetAuth", "DataStoreGetAuthRequest", "AuthInfo"),
        ("DataStoreNew", "DataStoreNewRequest", "DataStore"),
    ],
    "FrameworkService": [
        ("FrameworkCreate", "FrameworkCreateRequest", "Framework"),
        ("FrameworkDelete", "FrameworkSimpleRequest", EMPTY),
        ("FrameworkGet", "FrameworkSimpleRequest", "Framework"),
        ("FrameworkList", "FrameworkListRequest", "FrameworkList"),
        ("FrameworkUpdate", "FrameworkUpdateRequest", EMPTY),
    ],
    "ImageService": [
        ("ImageCreate", "ImageCreateRequest", "Image"),
        ("ImageDelete", "ImageSimpleRequest", EMPTY),
        ("ImageGet", "ImageSimpleRequest", "Image"),
        ("ImageList", EMPTY, "ImageList"),
        ("ImageUpdate", "ImageUpdateRequest", EMPTY),
        ("ImageVersionCreate", "ImageVersionCreateRequest", "ImageVersion"),
        ("ImageVersionDelete", "ImageVersionSimpleRequest", EMPTY),
        ("ImageVersionGet", "ImageVersionSimpleRequest", "ImageVersion"),
        ("ImageVersionList", "ImageVersionListRequest", "ImageVersionList"),
        ("ImageVersionMirror", "ImageVersionSimpleRequest", EMPTY),
        ("ImageVersionUpdate", "ImageVersionUpdateRequest", EMPTY),
    ],
    "JobService": [
        ("JobDelete", "JobDeleteRequest", EMPTY),
        ("JobEdit", "JobEditRequest", EMPTY),
        ("JobEditLabel", "JobEditLabelRequest", EMPTY),
        ("JobGet", "JobGetRequest", "Job"),
        ("JobGetAll", "JobGetAllRequest", "JobList"),
        ("JobKill", "JobKillRequest", EMPTY),
        ("JobNew", "JobNewRequest", "Job"),
    ],
    "MeService": [
        ("MeGet", EMPTY, "Me"),
    ],
    "NotebookService": [
        ("NotebookGetNotebookWorkspaceRetentionPolicy",
         "NotebookGetNotebookWorkspaceRetentionPolicyRequest", "NotebookWorkspaceBackupRetentionPolicy"),
        ("NotebookUpdateNotebookWorkspaceRetentionPolicy",
         "NotebookUpdateNotebookWorkspaceRetentionPolicyRequest",
         "NotebookWorkspaceBackupRetentionPolicy"),
    ],
    "QPUFlavorService": [
        ("QPUFlavorCreate", "QPUFlavorCreateRequest", "QPUFlavor"),
        ("QPUFlavorDelete", "QPUFlavorSimpleRequest", EMPTY),
        ("QPUFlavorGet", "QPUFlavorSimpleRequest", "QPUFlavor"),
        ("QPUFlavorList", EMPTY, "QPUFlavorList"),
        ("QPUFlavorUpdate", "QPUFlavorUpdateRequest", EMPTY),
    ],
    "RegistryService": [
        ("RegistryDelete", "RegistryDeleteRequest", EMPTY),
        ("RegistryGet", "RegistryGetRequest", "Registry"),
        ("RegistryGetAll", "RegistryGetAllRequest", "RegistryList"),
        ("RegistryNew", "RegistryNewRequest", "Registry"),
        ("RegistryUpdate", "RegistryUpdateRequest", EMPTY),
    ],
    "TokenService": [
        ("TokenDelete", "TokenDeleteRequest", EMPTY),
        ("TokenGetAll", "TokenGetAllRequest", "TokenList"),
        ("TokenNew", "TokenNewRequest", "Token"),
        ("TokenRenew", "TokenRenewRequest", "Token"),
    ],
}


# The administration package: requests of ai.v1Admin (written "admin.X" here), records of ai.v1.
ADMIN_SERVICES = {
    "PartnerService": [
        ("PartnerList", EMPTY, "PartnerList"),
        ("PartnerCreate", "admin.PartnerCreateRequest", "Partner"),
        ("PartnerGet", "admin.PartnerSimpleRequest", "Partner"),
        ("PartnerUpdate", "admin.PartnerUpdateRequest", EMPTY),
        ("PartnerDelete", "admin.PartnerSimpleRequest", EMPTY),
    ],
    "EditorService": [
        ("EditorList", EMPTY, "EditorList"),
        ("EditorCreate", "admin.EditorCreateRequest", "Editor"),
        ("EditorGet", "admin.EditorSimpleRequest", "Editor"),
        ("EditorUpdate", "admin.EditorUpdateRequest", EMPTY),
        ("EditorDelete", "admin.EditorSimpleRequest", EMPTY),
    ],
    "AdminFrameworkService": [
        ("AdminFrameworkList", "admin.AdminFrameworkListRequest", "FrameworkList"),
        ("AdminFrameworkCreate", "admin.AdminFrameworkCreateRequest", "Framework"),
        ("AdminFrameworkGet", "admin.AdminFrameworkSimpleRequest", "Framework"),
        ("AdminFrameworkUpdate", "admin.AdminFrameworkUpdateRequest", EMPTY),
        ("AdminFrameworkDelete", "admin.AdminFrameworkSimpleRequest", EMPTY),
    ],
    "AdminImageService": [
        ("AdminImageList", "admin.AdminImagePartnerRequest", "ImageList"),
        ("AdminImageListAllPartners", EMPTY, "ImageList"),
        ("AdminImageCreate", "admin.AdminImageCreateRequest", "Image"),
        ("AdminImageGet", "admin.AdminImageSimpleRequest", "Image"),
        ("AdminImageUpdate", "admin.AdminImageUpdateRequest", EMPTY),
        ("AdminImageDelete", "admin.AdminImageSimpleRequest", EMPTY),
        ("AdminImageVersionList", "admin.AdminImageVersionListRequest", "ImageVersionList"),
        ("AdminImageVersionCreate", "admin.AdminImageVersionCreateRequest", "ImageVersion"),
        ("AdminImageVersionMirror", "admin.AdminImageVersionSimpleRequest", EMPTY),
        ("AdminImageVersionGet", "admin.AdminImageVersionSimpleRequest", "ImageVersion"),
        ("AdminImageVersionUpdate", "admin.AdminImageVersionUpdateRequest", EMPTY),
        ("AdminImageVersionUpdateMirrorStatus", "admin.AdminImageVersionUpdateMirrorStatusRequest", EMPTY),
        ("AdminImageVersionDelete", "admin.AdminImageVersionSimpleRequest", EMPTY),
    ],
    "FilesystemService": [
        ("List", EMPTY, "admin.FilesystemList"),
        ("Cordon", "admin.FilesystemSimpleRequest", EMPTY),
        ("UnCordon", "admin.FilesystemSimpleRequest", EMPTY),
    ],
    "AdminQPUFlavorService": [
        ("AdminQPUFlavorList", "admin.AdminQPUFlavorListRequest", "QPUFlavorList"),
        ("AdminQPUFlavorCreate", "admin.AdminQPUFlavorCreateRequest", "QPUFlavor"),
        ("AdminQPUFlavorGet", "admin.AdminQPUFlavorSimpleRequest", "QPUFlavor"),
        ("AdminQPUFlavorUpdate", "admin.AdminQPUFlavorUpdateRequest", EMPTY),
        ("AdminQPUFlavorDelete", "admin.AdminQPUFlavorSimpleRequest", EMPTY),
    ],
}


def full_type(name):
    if name.startswith("admin."):
        return "ai.v1Admin." + name[len("admin."):]
    return name if "." in name else "ai.v1." + name


# "/ai.v1.JobService/JobGet" -> (request type, answer type), full names.
METHODS = {
    f"/{package}.{service}/{method}": (full_type(request), full_type(answer))
    for package, services in (("ai.v1", SERVICES), ("ai.v1Admin", ADMIN_SERVICES))
    for service, rows in services.items()
    for method, request, answer in rows
}


class Protos:
    """Message classes compiled from the oracle's .proto files into a private folder."""

    def __init__(self, proto_dir, out_dir):
        protos = [(package, path) for package in ("v1", "v1Admin")
                  for path in sorted(glob.glob(os.path.join(proto_dir, "ai", package, "*.proto")))]
        if not any(package == "v1" for package, _ in protos):
            sys.exit(f"fake platform: no ai/v1/*.proto under {proto_dir}")
        subprocess.run(["/usr/bin/protoc", "-I", proto_dir, f"--python_out={out_dir}",
                        *(path for _, path in protos)], check=True)
        sys.path.insert(0, out_dir)
        for package, path in protos:
            importlib.import_module(f"ai.{package}." + os.path.basename(path)[:-len(".proto")] + "_pb2")
        self.db = symbol_database.Default()

    def message_class(self, full_name):
        """The class of a message type; ScriptError when the type is unknown."""
        try:
            return self.db.GetSymbol(full_name)
        except KeyError:
            raise ScriptError(f"unknown message type {full_name}") from None


def message_json(message):
    return json_format.MessageToDict(message, preserving_proto_field_name=True)


def has_unknown_fields(message):
    """True when the message, at any depth, carries fields its type does not declare."""
    known = type(message)()
    known.CopyFrom(message)
    known.DiscardUnknownFields()
    return known.ByteSize() != message.ByteSize()


# ---------------------------------------------------------------- scripts and records

class ScriptError(Exception):
    """A script the control endpoint refuses (answered with 400 and the text)."""


def b64(data):
    return base64.b64encode(data).decode("ascii")


def unb64(text, what):
    try:
        return base64.b64decode(text, validate=True)
    except (ValueError, TypeError):
        raise ScriptError(f"{what} is not base64") from None


def utf8_or_none(data):
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        return None


def contains(pattern, value):
    """Objects match when every key of the pattern matches; anything else must be equal."""
    if isinstance(pattern, dict):
        return isinstance(value, dict) and all(
            k in value and contains(v, value[k]) for k, v in pattern.items())
    return pattern == value


def check_keys(obj, allowed, what):
    if not isinstance(obj, dict):
        raise ScriptError(f"{what} must be a JSON object")
    unknown = sorted(set(obj) - set(allowed))
    if unknown:
        raise ScriptError(f"{what}: unknown key(s) {', '.join(unknown)}; allowed: {', '.join(allowed)}")


def text_pairs(obj, what, lower=False):
    """Headers or metadata given as an object or as a list of [name, value] pairs."""
    try:
        pairs = [(str(n), str(v)) for n, v in (obj.items() if isinstance(obj, dict) else obj)]
    except (ValueError, TypeError):
        raise ScriptError(f"{what} must be an object or a list of [name, value] pairs") from None
    return [(n.lower(), v) for n, v in pairs] if lower else pairs


def header_list(obj, what):
    """Answer headers as ASGI wants them."""
    try:
        return [(n.encode("latin-1"), v.encode("latin-1")) for n, v in text_pairs(obj, what, True)]
    except UnicodeEncodeError:
        raise ScriptError(f"{what}: header names and values must be Latin-1") from None


def joined_headers(pairs):
    """Lower-case name -> value; repeated names are joined by ", " as HTTP combines them."""
    out = {}
    for name, value in pairs:
        out[name] = out[name] + ", " + value if name in out else value
    return out


class State:
    """Scripts and received requests, shared by the gRPC threads, the ASGI loop and the control
    endpoint. A request takes the first script of its kind that matches it and still has uses."""

    def __init__(self):
        self.lock = threading.Lock()
        self.scripts = []
        self.records = []
        self.next_id = 1
        self.issued = {}  # authorization codes not yet exchanged -> what their request carried

    def add(self, spec, prepared):
        with self.lock:
            script = {"id": self.next_id, "spec": spec, "prepared": prepared,
                      "times": spec.get("times", 1), "used": 0}
            self.next_id += 1
            self.scripts.append(script)
            return script["id"]

    def arrive(self, record, *alternatives):
        """Records a request and returns the script it takes, or None. Each alternative is a kind
        and a predicate on scripts, tried in turn; the record takes the kind that answered it (the
        last one when none did)."""
        with self.lock:
            chosen = None
            for kind, matches in alternatives:
                record["kind"] = kind
                chosen = next((s for s in self.scripts if s["spec"]["kind"] == kind
                               and not (s["times"] and s["used"] >= s["times"]) and matches(s)),
                              None)
                if chosen:
                    chosen["used"] += 1
                    break
            record.update(seq=len(self.records) + 1, time=time.time(),
                          script=chosen["id"] if chosen else None)
            self.records.append(record)
            return chosen

    def update(self, record, **changes):
        with self.lock:
            record.update(changes)

    def append_frame(self, record, frame):
        with self.lock:
            record["received"].append(frame)
            return len(record["received"])

    def requests_json(self, kind):
        with self.lock:
            return json.dumps({"requests": [r for r in self.records if kind in (None, r["kind"])]})

    def unused_json(self):
        """Scripts with uses left (any number of times: never used)."""
        with self.lock:
            unused = [dict(s["spec"], id=s["id"], used=s["used"], times=s["times"]) for s in self.scripts
                      if s["used"] < (s["times"] or 1)]
            return json.dumps({"unused": unused})

    def reset(self):
        with self.lock:
            self.scripts.clear()
            self.records.clear()
            self.next_id = 1
            self.issued.clear()


# ---------------------------------------------------------------- script validation

COMMON_KEYS = ("kind", "match", "answer", "times", "comment")
MATCH_KEYS = {
    "grpc": ("method", "request", "metadata"),
    "rest": ("method", "path", "query", "headers", "json"),
    "ws": ("path", "query", "headers"),
    "token": (),
    "authorize": (),
}
ANSWER_KEYS = {
    "grpc": ("type", "message", "raw_base64", "status", "initial_metadata", "trailing_metadata",
             "delay_ms"),
    "rest": ("status", "headers", "json", "body", "body_base64", "chunks", "chunk_delay_ms", "end",
             "delay_ms"),
    "ws": ("reject", "subprotocol", "headers", "frames", "end", "close_code", "delay_ms"),
    "token": ("client_id", "client_secret", "grant", "username", "password", "claims", "access_token",
              "expires_in", "delay_ms"),
    "authorize": ("client_id", "redirect_uri", "code", "state", "query", "delay_ms"),
}
FRAME_FORMS = ("text", "binary_base64", "data", "data_base64", "expect", "expect_bytes", "sleep_ms")


def prepare_script(spec, protos):
    """Checks a script and precomputes what answering it needs; ScriptError on a mistake."""
    if not isinstance(spec, dict) or spec.get("kind") not in MATCH_KEYS:
        raise ScriptError(f'"kind" must be one of {", ".join(MATCH_KEYS)}')
    kind = spec["kind"]
    check_keys(spec, COMMON_KEYS, "script")
    match, answer = spec.get("match", {}), spec.get("answer", {})
    check_keys(match, MATCH_KEYS[kind], f"{kind} match")
    check_keys(answer, ANSWER_KEYS[kind], f"{kind} answer")
    check_number(spec.get("times", 1), '"times" (0: any number of times)', whole=True)
    for key in ("delay_ms", "chunk_delay_ms", "close_code", "expires_in"):
        if key in answer:
            check_number(answer[key], f"answer.{key}", whole=key in ("close_code", "expires_in"))
    return PREPARE[kind](match, answer, protos)


def check_number(value, what, whole=False):
    if isinstance(value, bool) or not isinstance(value, int if whole else (int, float)) or value < 0:
        raise ScriptError(f"{what} must be a {'whole ' if whole else ''}number, at least 0")


def parse_message(cls, value, what):
    try:
        return json_format.ParseDict(value, cls())
    except (json_format.ParseError, TypeError, AttributeError) as e:
        raise ScriptError(f"{what}: {e}") from None


def status_code(value):
    for code in grpc.StatusCode:
        if value in (code.name, code.value[0]):
            return code
    raise ScriptError(f"unknown gRPC status code {value!r}")


def prepare_grpc(match, answer, protos):
    method = match.get("method")
    if method not in METHODS:
        raise ScriptError(f"unknown gRPC method {method!r} (paths look like /ai.v1.JobService/JobGet)")
    request_type, answer_type = METHODS[method]
    # The request pattern is compared in canonical form, so lowerCamel keys work too; fields at
    # their default value vanish from it, as they do from the recorded request.
    request = parse_message(protos.message_class(request_type), match.get("request", {}),
                            "match.request")
    prepared = {"method": method, "request": message_json(request),
                "metadata": dict(text_pairs(match.get("metadata", {}), "match.metadata", lower=True))}
    forms = [k for k in ("message", "raw_base64", "status") if k in answer]
    if len(forms) > 1:
        raise ScriptError(f"grpc answer: give one of message, raw_base64, status (got {forms})")
    if "status" in answer:
        status = answer["status"]
        check_keys(status, ("code", "message"), "grpc answer.status")
        prepared["status"] = (status_code(status.get("code")), str(status.get("message", "")))
    elif "raw_base64" in answer:
        prepared["payload"] = unb64(answer["raw_base64"], "raw_base64")
    else:
        cls = protos.message_class(full_type(answer.get("type", answer_type)))
        prepared["payload"] = parse_message(cls, answer.get("message", {}), "answer.message")\
            .SerializeToString()
    for key in ("initial_metadata", "trailing_metadata"):
        prepared[key] = text_pairs(answer.get(key, {}), key, lower=True)
    return prepared


def prepare_body(answer, what):
    forms = [k for k in ("json", "body", "body_base64", "chunks") if k in answer]
    if len(forms) > 1:
        raise ScriptError(f"{what}: give one of json, body, body_base64, chunks (got {forms})")
    if "json" in answer:
        return [json.dumps(answer["json"]).encode()], b"application/json"
    if "body_base64" in answer:
        return [unb64(answer["body_base64"], "body_base64")], b"application/octet-stream"
    if "chunks" in answer:
        chunks = answer["chunks"]
        if not isinstance(chunks, list) or not all(isinstance(c, str) for c in chunks):
            raise ScriptError(f"{what}: chunks must be a list of texts")
        return [c.encode() for c in chunks], b"text/plain; charset=utf-8"
    return [str(answer.get("body", "")).encode()], b"text/plain; charset=utf-8"


def prepare_rest(match, answer, _protos):
    chunks, content_type = prepare_body(answer, "rest answer")
    headers = header_list(answer.get("headers", {}), "rest answer.headers")
    if not any(name == b"content-type" for name, _ in headers):
        headers.append((b"content-type", content_type))
    if "chunks" not in answer and not any(name == b"content-length" for name, _ in headers):
        headers.append((b"content-length", str(len(chunks[0])).encode()))
    if answer.get("end", "complete") not in ("complete", "drop"):
        raise ScriptError('rest answer.end must be "complete" or "drop"')
    status = answer.get("status", 200)
    if isinstance(status, bool) or not isinstance(status, int) or not 100 <= status <= 999:
        raise ScriptError("answer.status must be an HTTP status, 100 to 999")
    return {"status": status, "headers": headers, "chunks": chunks, "chunked": "chunks" in answer}


def prepare_frame(step):
    if not isinstance(step, dict) or len([k for k in FRAME_FORMS if k in step]) != 1:
        raise ScriptError(f"ws frame {step!r}: give exactly one of {', '.join(FRAME_FORMS)}")
    check_keys(step, FRAME_FORMS + ("channel",), "ws frame")
    for key in ("expect", "expect_bytes", "sleep_ms"):
        if key in step:
            check_number(step[key], f"ws frame {key}", whole=key != "sleep_ms")
            channel = step.get("channel")
            if key == "sleep_ms" and channel is not None:
                raise ScriptError("ws frame: sleep_ms takes no channel")
            if key == "expect_bytes" and channel is None:
                raise ScriptError("ws frame: expect_bytes needs a channel byte (0 to 255)")
            if channel is not None and (isinstance(channel, bool) or not isinstance(channel, int)
                                        or not 0 <= channel <= 255):
                raise ScriptError("ws frame: the channel byte must be 0 to 255")
            return step
    if "text" in step:
        return {"text": str(step["text"])}
    if "binary_base64" in step:
        return {"bytes": unb64(step["binary_base64"], "binary_base64")}
    channel = step.get("channel")
    if not isinstance(channel, int) or not 0 <= channel <= 255:
        raise ScriptError("ws frame: data needs a channel byte (0 to 255)")
    data = str(step["data"]).encode() if "data" in step else unb64(step["data_base64"], "data_base64")
    return {"bytes": bytes([channel]) + data}


def prepare_ws(match, answer, _protos):
    if "reject" in answer:
        reject = answer["reject"]
        check_keys(reject, ("status", "headers", "json", "body", "body_base64"), "ws answer.reject")
        return {"reject": prepare_rest({}, reject, None)}
    if answer.get("end", "close") not in ("close", "drop", "wait"):
        raise ScriptError('ws answer.end must be "close", "drop" or "wait"')
    return {"frames": [prepare_frame(s) for s in answer.get("frames", [])],
            "headers": header_list(answer.get("headers", {}), "ws answer.headers")}


def check_texts(answer, keys, what, required=True):
    for key in keys:
        if (required or key in answer) and not isinstance(answer.get(key), str):
            raise ScriptError(f"{what} answer.{key} must be a text")


def prepare_token(match, answer, _protos):
    grant = answer.get("grant", "password")
    if grant not in ("password", "authorization_code"):
        raise ScriptError('token answer.grant must be "password" or "authorization_code"')
    check_texts(answer, ("client_id", "client_secret"), "token")
    check_texts(answer, ("username", "password"), "token", required=grant == "password")
    return {}


def prepare_authorize(match, answer, _protos):
    check_texts(answer, ("client_id", "redirect_uri"), "authorize")
    check_texts(answer, ("code", "state", "query"), "authorize", required=False)
    return {}


PREPARE = {"grpc": prepare_grpc, "rest": prepare_rest, "ws": prepare_ws, "token": prepare_token,
           "authorize": prepare_authorize}


# ---------------------------------------------------------------- gRPC

class GrpcFake(grpc.GenericRpcHandler):
    """Serves every path as a raw-bytes unary method; paths outside the table are unimplemented."""

    def __init__(self, state, protos, log):
        self.state, self.protos, self.log = state, protos, log

    def service(self, details):
        method = details.method
        return grpc.unary_unary_rpc_method_handler(lambda raw, ctx: self.call(method, raw, ctx))

    def call(self, method, raw, ctx):
        record = {
            "kind": "grpc", "method": method,
            "metadata": joined_headers(
                (k, b64(v) if isinstance(v, bytes) else v) for k, v in ctx.invocation_metadata()),
            "tls": ctx.auth_context().get("transport_security_type") == [b"ssl"],
            "request_base64": b64(raw),
        }
        self.log(f"grpc {method}")
        if method not in METHODS:
            self.state.arrive(dict(record, error="unknown method"))
            ctx.abort(grpc.StatusCode.UNIMPLEMENTED, f"fake platform: unknown method {method}")
        request_type = METHODS[method][0]
        record["request_type"] = request_type
        try:
            request = self.protos.message_class(request_type).FromString(raw)
        except DecodeError as e:
            self.state.arrive(dict(record, error=f"cannot parse: {e}"))
            ctx.abort(grpc.StatusCode.INTERNAL, f"fake platform: cannot parse {request_type}: {e}")
        record.update(request=message_json(request), unknown_fields=has_unknown_fields(request))
        script = self.state.arrive(record, ("grpc", lambda s: grpc_matches(s["prepared"], record)))
        if script is None:
            ctx.abort(grpc.StatusCode.UNIMPLEMENTED, f"fake platform: no scripted answer for {method}")
        prepared = script["prepared"]
        time.sleep(script["spec"].get("answer", {}).get("delay_ms", 0) / 1000)
        if prepared["initial_metadata"]:
            ctx.send_initial_metadata(prepared["initial_metadata"])
        if prepared["trailing_metadata"]:
            ctx.set_trailing_metadata(prepared["trailing_metadata"])
        if "status" in prepared:
            ctx.abort(*prepared["status"])
        return prepared["payload"]


def grpc_matches(prepared, record):
    return (prepared["method"] == record["method"]
            and contains(prepared["request"], record["request"])
            and contains(prepared["metadata"], record["metadata"]))


# ---------------------------------------------------------------- ASGI: REST, token, WebSocket

def abort_connection(send):
    """Drops the TCP connection under an ASGI exchange with no closing handshake at all (no
    WebSocket close frame, no end of the HTTP body), as a broken network would. This reaches into
    hypercorn: the stream's send belongs to the protocol, whose send belongs to the TCP server."""
    stream = send.__self__
    protocol = stream.send.__self__
    protocol.send.__self__.writer.transport.abort()


async def _read_until_closed(server, read_data=TCPServer._read_data):
    """hypercorn 0.13 tells the application nothing when a client ends its connection without a
    closing handshake (a WebSocket client that just goes away) and waits for the application to
    finish on its own; the WebSocket scripts need to hear of it, so the end of input closes."""
    await read_data(server)
    if server.reader.at_eof():
        await server.protocol.handle(Closed())


TCPServer._read_data = _read_until_closed


def request_record(kind, scope):
    query = scope.get("query_string", b"").decode("latin-1")
    headers = [(n.decode("latin-1"), v.decode("latin-1")) for n, v in scope["headers"]]
    return {
        "kind": kind,
        "path": scope.get("raw_path", scope["path"].encode()).decode("latin-1"),
        "query": query,
        "query_pairs": [list(p) for p in urllib.parse.parse_qsl(query, keep_blank_values=True)],
        "headers": joined_headers(headers),
        "http_version": scope["http_version"],
        "tls": scope["scheme"] in ("https", "wss"),
    }


def http_matches(match, record):
    return ("method" not in match or match["method"] == record.get("method")) \
        and ("path" not in match or match["path"] == record["path"]) \
        and all([k, v] in record["query_pairs"] for k, v in match.get("query", {}).items()) \
        and contains({k.lower(): v for k, v in match.get("headers", {}).items()}, record["headers"]) \
        and ("json" not in match or contains(match["json"], record.get("json")))


class Asgi:
    """The REST, token and WebSocket side of the fake."""

    def __init__(self, state, log):
        self.state, self.log = state, log
        self.token_key = secrets.token_bytes(32)

    async def __call__(self, scope, receive, send):
        if scope["type"] == "lifespan":
            while True:
                message = await receive()
                await send({"type": message["type"] + ".complete"})
                if message["type"] == "lifespan.shutdown":
                    return
        elif scope["type"] == "http":
            await self.http(scope, receive, send)
        elif scope["type"] == "websocket":
            await self.websocket(scope, receive, send)

    async def http(self, scope, receive, send):
        body = b""
        while True:
            message = await receive()
            body += message.get("body", b"")
            if not message.get("more_body"):
                break
        record = request_record("rest", scope)
        record.update(method=scope["method"], body=utf8_or_none(body), body_base64=b64(body))
        try:
            record["json"] = json.loads(body) if body else None
        except ValueError:
            record["json"] = None
        self.log(f"{scope['method']} {record['path']}")
        alternatives = [("rest", lambda s: http_matches(s["spec"].get("match", {}), record))]
        if scope["method"] == "POST" and record["path"].endswith("/oauth/token"):
            # The token endpoint answers unless a REST script takes the request first.
            form = dict(urllib.parse.parse_qsl(record["body"] or "", keep_blank_values=True))
            client = basic_credentials(record["headers"].get("authorization", ""))
            record.update(form=form, client_auth="basic" if client else (
                "body" if "client_id" in form else "none"))
            alternatives.append(("token", lambda s: True))
        elif scope["method"] == "GET" and record["path"].endswith("/oauth/authorize"):
            alternatives.append(("authorize", lambda s: True))
        script = self.state.arrive(record, *alternatives)
        if script is None:
            what = {"token": "token endpoint", "authorize": "authorization endpoint"}.get(
                record["kind"], "answer")
            return await send_answer(send, {}, unmatched(
                f"no scripted {what} for {scope['method']} {record['path']}"))
        answer = script["spec"].get("answer", {})
        if record["kind"] == "authorize":
            await asyncio.sleep(answer.get("delay_ms", 0) / 1000)
            prepared, answer = self.authorize(record, answer), {}
        elif record["kind"] == "token":
            await asyncio.sleep(answer.get("delay_ms", 0) / 1000)
            status, body = self.token(record, answer, client)
            prepared = prepare_rest({}, {"status": status, "json": body, "headers": {
                "cache-control": "no-store", "pragma": "no-cache"}}, None)
            if status == 401:
                prepared["headers"].append((b"www-authenticate", b'Basic realm="fake platform"'))
            answer = {}
        else:
            prepared = script["prepared"]
        await send_answer(send, answer, prepared)

    def authorize(self, record, expected):
        """The authorization endpoint of the code grant with PKCE: a 302 to the redirect URI with a
        code and the request's state, or 400 and an OAuth2 error (never redirected)."""
        query = dict(urllib.parse.parse_qsl(record["query"], keep_blank_values=True))
        if query.get("response_type") != "code":
            error = ("unsupported_response_type", "only the code response type is supported")
        elif query.get("client_id") != expected["client_id"]:
            error = ("invalid_client", "unknown client")
        elif query.get("redirect_uri") != expected["redirect_uri"]:
            error = ("invalid_request", "redirect URI not registered")
        elif query.get("code_challenge_method") != "S256" or not query.get("code_challenge"):
            error = ("invalid_request", "PKCE with S256 is required")
        elif "state" not in query:
            error = ("invalid_request", "state is required")
        else:
            code = expected.get("code", "fake-code")
            with self.state.lock:
                self.state.issued[code] = {"challenge": query["code_challenge"],
                                           "redirect_uri": query["redirect_uri"],
                                           "client_id": query["client_id"]}
            state = expected.get("state", query["state"])
            back = expected["query"].replace("{state}", state) if "query" in expected else \
                urllib.parse.urlencode([("code", code), ("state", state)])
            uri = expected["redirect_uri"]
            location = uri + ("&" if "?" in uri else "?") + back
            self.state.update(record, outcome="ok", location=location)
            return prepare_rest({}, {"status": 302, "headers": {"location": location}, "body": ""}, None)
        self.state.update(record, outcome=error[0])
        return prepare_rest({}, {"status": 400, "json": {"error": error[0], "error_description": error[1]}},
                            None)

    def code_grant_error(self, form, expected):
        """Why the authorization-code grant `form` is refused, or None."""
        with self.state.lock:
            issued = self.state.issued.get(form.get("code"))
            if issued is None or issued["client_id"] != expected["client_id"]:
                return "invalid_grant", "unknown or used authorization code"
            if form.get("redirect_uri") != issued["redirect_uri"]:
                return "invalid_grant", "redirect URI differs from the authorization request's"
            digest = hashlib.sha256(form.get("code_verifier", "").encode()).digest()
            if base64.urlsafe_b64encode(digest).rstrip(b"=").decode() != issued["challenge"]:
                return "invalid_grant", "PKCE verification failed"
            del self.state.issued[form["code"]]
        return None

    def token(self, record, expected, client):
        """The OAuth2 password or authorization-code grant with HTTP Basic client authentication:
        (status, JSON body)."""
        form = record["form"]
        grant = expected.get("grant", "password")
        if client != (expected["client_id"], expected["client_secret"]):
            error = (401, "invalid_client", "client authentication failed")
        elif form.get("grant_type") != grant:
            error = (400, "unsupported_grant_type", f"only the {grant} grant is supported")
        elif grant == "authorization_code":
            failure = self.code_grant_error(form, expected)
            error = (400, *failure) if failure else None
        elif "username" not in form or "password" not in form:
            error = (400, "invalid_request", "username and password are required")
        elif (form["username"], form["password"]) != (expected["username"], expected["password"]):
            error = (400, "invalid_grant", "bad user credentials")
        else:
            error = None
        if error is None:
            self.state.update(record, outcome="ok")
            token = expected["access_token"] if "access_token" in expected else self.jwt(expected)
            return 200, {"access_token": token, "token_type": "bearer",
                         "expires_in": expected.get("expires_in", 3600), "scope": form.get("scope", "")}
        self.state.update(record, outcome=error[1])
        return error[0], {"error": error[1], "error_description": error[2]}

    def jwt(self, expected):
        """A token shaped like a JWT: header, the scripted claims, an HMAC signature."""
        claims = expected.get("claims", {"project": "fake-project", "exp": int(time.time()) + 3600})

        def part(data):
            return base64.urlsafe_b64encode(data).rstrip(b"=").decode("ascii")
        signed = part(b'{"alg":"HS256","typ":"JWT"}') + "." + part(
            json.dumps(claims, separators=(",", ":")).encode())
        signature = hmac.new(self.token_key, signed.encode(), hashlib.sha256).digest()
        return signed + "." + part(signature)

    async def websocket(self, scope, receive, send):
        record = request_record("ws", scope)
        record.update(subprotocols=scope.get("subprotocols", []), received=[], disconnected=False)
        self.log(f"ws {record['path']}")
        script = self.state.arrive(
            record, ("ws", lambda s: http_matches(s["spec"].get("match", {}), record)))
        await receive()  # websocket.connect
        if script is None:
            return await reject(send, unmatched(f"no scripted WebSocket for {record['path']}"))
        answer, prepared = script["spec"].get("answer", {}), script["prepared"]
        await asyncio.sleep(answer.get("delay_ms", 0) / 1000)
        if "reject" in prepared:
            return await reject(send, prepared["reject"])
        await send(accept_message(answer, prepared, record["subprotocols"]))
        gone = asyncio.Event()
        reader = asyncio.create_task(self.read_frames(receive, record, gone))
        for step in prepared["frames"]:
            if gone.is_set():
                break
            if "expect" in step or "expect_bytes" in step:
                expected, _, what = received_count(step, record["received"])
                await wait_for(lambda: received_count(step, record["received"])[1] >= expected
                               or gone.is_set())
                sent = received_count(step, record["received"])[1]
                if sent < expected:  # reported by problems() on the C++ side
                    self.state.update(record, error=f"the client sent {sent} of the {expected} "
                                                    f"{what} the script waited for")
            elif "sleep_ms" in step:
                await asyncio.sleep(step["sleep_ms"] / 1000)
            else:
                await send({"type": "websocket.send", **step})
        end = answer.get("end", "close")
        if end == "drop":
            abort_connection(send)
        elif end == "close" and not gone.is_set():
            await send({"type": "websocket.close", "code": answer.get("close_code", 1000)})
        await asyncio.wait([reader], timeout=None if end == "wait" else 5)
        reader.cancel()

    async def read_frames(self, receive, record, gone):
        while True:
            message = await receive()
            if message["type"] == "websocket.disconnect":
                self.state.update(record, disconnected=True)
                gone.set()
                return
            if message.get("text") is not None:
                frame = {"type": "text", "text": message["text"]}
            else:
                data = message.get("bytes") or b""
                frame = {"type": "binary", "base64": b64(data),
                         "channel": data[0] if data else None, "data": utf8_or_none(data[1:])}
            self.state.append_frame(record, frame)


def received_count(step, received):
    """What an expect step waits for, as (wanted, sent so far, what): frames in all, frames on one
    channel, or the data bytes on one channel after the channel byte."""
    channel = step.get("channel")
    on_channel = [f for f in received if channel is None or f.get("channel") == channel]
    where = "" if channel is None else f" on channel {channel}"
    if "expect" in step:
        return step["expect"], len(on_channel), "frames" + where
    return step["expect_bytes"], sum(len(base64.b64decode(f["base64"])) - 1 for f in on_channel), \
        "bytes" + where


def accept_message(answer, prepared, offered):
    """The handshake answer: the scripted subprotocol (null: none), by default the first offered.
    hypercorn refuses a subprotocol that was not offered, and refuses the header among extra
    headers when written in lower case; a test of that client check gets it through mixed case."""
    message = {"type": "websocket.accept", "headers": list(prepared["headers"])}
    subprotocol = answer.get("subprotocol", offered[0] if offered else None)
    if subprotocol is None:
        return message
    if subprotocol in offered:
        message["subprotocol"] = subprotocol
    else:
        message["headers"].append((b"Sec-WebSocket-Protocol", str(subprotocol).encode()))
    return message


async def wait_for(condition, timeout=10.0):
    deadline = time.monotonic() + timeout
    while not condition() and time.monotonic() < deadline:
        await asyncio.sleep(0.01)


def basic_credentials(authorization):
    """(client id, secret) of an HTTP Basic header, form-decoded as OAuth2 clients encode them."""
    scheme, _, encoded = authorization.partition(" ")
    if scheme.lower() != "basic":
        return None
    try:
        user, sep, password = base64.b64decode(encoded, validate=True).decode("utf-8").partition(":")
    except (ValueError, UnicodeDecodeError):
        return None
    return (urllib.parse.unquote_plus(user), urllib.parse.unquote_plus(password)) if sep else None


def unmatched(text):
    return prepare_rest({}, {"status": 501, "body": "fake platform: " + text}, None)


async def send_answer(send, answer, prepared):
    await asyncio.sleep(answer.get("delay_ms", 0) / 1000)
    await send({"type": "http.response.start", "status": prepared["status"],
                "headers": prepared["headers"]})
    for chunk in prepared["chunks"]:
        await send({"type": "http.response.body", "body": chunk, "more_body": True})
        if prepared["chunked"]:
            await asyncio.sleep(answer.get("chunk_delay_ms", 0) / 1000)
    if answer.get("end") == "drop":
        return abort_connection(send)
    await send({"type": "http.response.body", "body": b""})


async def reject(send, prepared):
    await send({"type": "websocket.http.response.start", "status": prepared["status"],
                "headers": prepared["headers"]})
    await send({"type": "websocket.http.response.body", "body": b"".join(prepared["chunks"])})


# ---------------------------------------------------------------- control endpoint

def control_handler(state, protos, shutdown):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def reply(self, status, text):
            data = text.encode()
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def do_GET(self):
            url = urllib.parse.urlsplit(self.path)
            if url.path == "/requests":
                kind = urllib.parse.parse_qs(url.query).get("kind", [None])[0]
                self.reply(200, state.requests_json(kind))
            elif url.path == "/unused":
                self.reply(200, state.unused_json())
            else:
                self.reply(404, json.dumps({"error": f"no control route GET {url.path}"}))

        def do_POST(self):
            body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
            if self.path == "/script":
                try:
                    spec = json.loads(body)
                    script_id = state.add(spec, prepare_script(spec, protos))
                    self.reply(200, json.dumps({"id": script_id}))
                except (ValueError, ScriptError) as e:
                    self.reply(400, json.dumps({"error": str(e)}))
                except Exception as e:  # a script shape no check foresaw is still the script's fault
                    self.reply(400, json.dumps({"error": f"bad script: {type(e).__name__}: {e}"}))
            elif self.path == "/reset":
                state.reset()
                self.reply(200, "{}")
            elif self.path == "/shutdown":
                self.reply(200, "{}")
                shutdown()
            else:
                self.reply(404, json.dumps({"error": f"no control route POST {self.path}"}))

        def log_message(self, *args):
            pass

    return Handler


# ---------------------------------------------------------------- TLS and start-up

def make_tls(folder):
    """A throwaway CA and a server certificate for 127.0.0.1 and localhost; returns the paths."""
    paths = {n: os.path.join(folder, n) for n in ("ca.pem", "ca.key", "server.pem", "server.key")}
    ext = os.path.join(folder, "server.ext")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\n"
                "basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\n")
    key = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"]
    commands = [
        ["req", "-x509", *key, "-keyout", paths["ca.key"], "-out", paths["ca.pem"], "-days", "30",
         "-subj", "/CN=zembu fake platform test CA",
         "-addext", "basicConstraints=critical,CA:TRUE",
         "-addext", "keyUsage=critical,keyCertSign,cRLSign"],
        ["req", *key, "-keyout", paths["server.key"], "-out", os.path.join(folder, "server.csr"),
         "-subj", "/CN=localhost"],
        ["x509", "-req", "-in", os.path.join(folder, "server.csr"), "-CA", paths["ca.pem"],
         "-CAkey", paths["ca.key"], "-set_serial", str(secrets.randbits(63)), "-days", "30",
         "-extfile", ext, "-out", paths["server.pem"]],
    ]
    for command in commands:
        subprocess.run(["openssl", *command], check=True, capture_output=True)
    return paths


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


def listening_socket():
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("127.0.0.1", 0))
    sock.listen(128)
    sock.setblocking(False)
    return sock


def write_port_file(path, ports):
    temporary = path + ".tmp"
    with open(temporary, "w") as f:
        json.dump(ports, f)
    os.replace(temporary, path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--proto-dir", default=DEFAULT_PROTO_DIR)
    parser.add_argument("--exit-with-stdin", action="store_true",
                        help="stop when standard input reaches its end (the test process is gone)")
    parser.add_argument("--verbose", action="store_true", help="one line per request on stderr")
    args = parser.parse_args()
    os.umask(0o077)
    # Until the event loop takes them over, the termination signals still clean up the folder.
    for signum in (signal.SIGTERM, signal.SIGINT):
        signal.signal(signum, lambda *_: sys.exit(1))
    workdir = tempfile.mkdtemp(prefix="zembu-fake-platform-")
    try:
        serve(args, workdir)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


def serve(args, workdir):
    def log(text):
        if args.verbose:
            print("fake platform:", text, file=sys.stderr, flush=True)

    protos = Protos(args.proto_dir, workdir)
    tls = make_tls(workdir)
    state = State()

    grpc_server = grpc.server(futures.ThreadPoolExecutor(max_workers=32))
    grpc_server.add_generic_rpc_handlers((GrpcFake(state, protos, log),))
    grpc_port = grpc_server.add_insecure_port("127.0.0.1:0")
    credentials = grpc.ssl_server_credentials(
        [(read_file(tls["server.key"]), read_file(tls["server.pem"]))])
    grpc_tls_port = grpc_server.add_secure_port("127.0.0.1:0", credentials)
    grpc_server.start()

    loop = asyncio.new_event_loop()
    stopping = asyncio.Event()

    def shutdown():
        loop.call_soon_threadsafe(stopping.set)

    control = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                              control_handler(state, protos, shutdown))
    control.daemon_threads = True
    threading.Thread(target=control.serve_forever, daemon=True).start()

    if args.exit_with_stdin:
        threading.Thread(target=lambda: (sys.stdin.buffer.read(), shutdown()), daemon=True).start()
    for signum in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(signum, stopping.set)

    config = Config()
    config.certfile, config.keyfile = tls["server.pem"], tls["server.key"]
    config.loglevel = "WARNING"
    config.graceful_timeout = 0.5  # a test's leftover connections need no grace
    secure, insecure = listening_socket(), listening_socket()
    write_port_file(args.port_file, {
        "grpc": grpc_port, "grpc_tls": grpc_tls_port,
        "http": insecure.getsockname()[1], "https": secure.getsockname()[1],
        "control": control.server_address[1], "ca_file": tls["ca.pem"], "pid": os.getpid(),
    })
    asyncio.set_event_loop(loop)
    try:
        loop.run_until_complete(worker_serve(
            Asgi(state, log), config, sockets=Sockets([secure], [insecure], []),
            shutdown_trigger=stopping.wait))
    finally:
        control.shutdown()
        control.server_close()
        grpc_server.stop(0).wait()


if __name__ == "__main__":
    main()
